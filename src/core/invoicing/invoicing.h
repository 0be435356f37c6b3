#pragma once

// Public face of core/invoicing.
#include "core/invoicing/calc.h"
