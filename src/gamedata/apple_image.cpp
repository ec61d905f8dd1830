#include "apple_image.hpp"
