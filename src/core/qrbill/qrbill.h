#pragma once

// Public face of core/qrbill: the QR-bill data string, references, IBAN checks, validation and bank directory.
#include "core/qrbill/banks.h"
#include "core/qrbill/iban.h"
#include "core/qrbill/payload.h"
#include "core/qrbill/reference.h"
#include "core/qrbill/validator.h"
