// The exported functions of the library.
#include "avuKit.h"
