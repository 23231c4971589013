// The element cache name of a text and a unique id: the text's string form,
// then ":default" without an id or ":" and the id's string form. The text and
// the id have their ":" (and "\") escaped, so "a:b" without an id and "a"
// with the id "b:default" are two names; the id "default" and no id are one.
// vorozera() looks elements up by it and the element registers under it.
#pragma once
#include "lib/vorozera/vorozera.h"

namespace vorozera {

kvl::Value ElementCacheName(const kvl::Frame& f, const kvl::Value& text, const kvl::Value& id);

}  // namespace vorozera
