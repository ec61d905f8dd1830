#include "gamedata.hpp"
