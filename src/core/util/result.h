#pragma once

#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "core/util/errors.h"

namespace fenira {

// Expected failures are values: a Result holds the value or an Error (core/util/errors.h).
template <class T> using Result = tl::expected<T, Error>;

inline tl::unexpected<Error> fail(ErrorCode code, std::string detail = {})
{
    return tl::unexpected<Error>(Error { code, std::move(detail) });
}

inline tl::unexpected<Error> fail(Error error) { return tl::unexpected<Error>(std::move(error)); }

}
