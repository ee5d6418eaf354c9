#pragma once

// Rows of parameterised tables: each has a name, by which gtest prints it
// and names its test.

#include <ostream>
#include <string>

namespace RodthermTest {

struct Named {
    const char *name;
};

inline std::ostream &operator<<(std::ostream &os, const Named &row)
{
    return os << row.name;
}

struct ByName {
    template<class Info> std::string operator()(const Info &info) const { return std::string(info.param.name); }
};

} // namespace RodthermTest
