#pragma once

// Password protection of the vault: secure buffers, the envelope (v1, v2, sync), key wraps and the
// recovery key, the keys in memory with the unlock, password and lock operations, and the support command.
#include "core/protection/crypto.h"
#include "core/protection/envelope.h"
#include "core/protection/keys.h"
#include "core/protection/secure_buffer.h"
#include "core/protection/vault_info.h"
