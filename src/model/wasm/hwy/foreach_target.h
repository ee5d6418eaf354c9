#pragma once

// One target, WebAssembly SIMD128 (model/wasm/hwy/highway.h): nothing to
// compile again per target.
