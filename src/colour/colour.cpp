#include "colour.hpp"
