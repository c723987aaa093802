// Everything this header names is defined in workers/EngineBlockFill.cpp.
#include "api/EngineHostCallbacks.h"
