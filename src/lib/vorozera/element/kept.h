// What an element keeps between calls (its model, its matrix), and the
// tests that say it is still good, for the methods a game calls many times
// a frame: a hit test, a typist's tick. Each test is the one the method that
// makes the thing starts with, so skipping that call changes nothing.
#pragma once
#include "lib/vorozera/vorozera.h"

namespace vorozera {

// The element's model as __get_model(true) gives it. The model the element
// holds is taken without the call while the element is not flushed, has a
// text, its layout settings did not change and the model is not flushed
// (__get_model's own first answer); anything else goes through the method.
kvl::Value ElementModel(kvl::Frame& f, const kvl::Value& element);
// The model the element (a struct) holds while ElementModel takes it without
// the call, borrowed (good until the element's variables change or any
// script runs); else null.
ZZObjectBase* HeldModel(ZZObjectBase* element);

// Whether __update_matrix(model, x, y) would change nothing on the element:
// neither the box scale nor the matrix is dirty and the matrix was made for
// this draw position.
bool ElementMatrixKept(ZZObjectBase* element, const kvl::Value& x, const kvl::Value& y);

// is_struct, asked without a builtin call.
inline bool IsStructValue(const kvl::Value& v) {
    return v.Kind() == KIND_OBJECT && v.AsObject() && v.AsObject()->objectKind != OBJECT_KIND_INSTANCE;
}

}  // namespace vorozera
