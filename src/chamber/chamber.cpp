#include "chamber.hpp"
