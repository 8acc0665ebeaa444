#include "enrich/arm_cpu.h"
