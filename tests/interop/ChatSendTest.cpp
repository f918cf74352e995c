#include "ChatWire.h"
