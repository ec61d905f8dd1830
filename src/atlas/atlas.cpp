#include "atlas.hpp"
