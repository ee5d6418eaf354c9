#include "table/format.hpp"

namespace Rodtherm {

char delimiterFor(const NumberSymbols &symbols)
{
    return symbols.decimal == "," ? ';' : ',';
}

} // namespace Rodtherm
