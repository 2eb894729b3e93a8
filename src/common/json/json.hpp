#pragma once
// The service's JSON reader and writer. A record declares its fields once with
// jsonFields (see field.hpp); both directions use that declaration.
#include "common/json/field.hpp"
#include "common/json/read.hpp"
#include "common/json/write.hpp"
