#include "compositor.hpp"
