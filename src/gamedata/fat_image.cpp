#include "fat_image.hpp"
