#pragma once

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace fenira {

// An expected failure: `code` is the stable machine code (screens map it to a translation key),
// `detail` is free text for logs. Never holds a secret.
struct Error {
    std::string code;
    std::string detail;
};

template <class T> using Result = tl::expected<T, Error>;

inline tl::unexpected<Error> fail(std::string code, std::string detail = {})
{
    return tl::unexpected<Error>(Error { std::move(code), std::move(detail) });
}

}
