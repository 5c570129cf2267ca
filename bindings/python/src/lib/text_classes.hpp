// The Python classes over formatted text: Runekit, SpanBuilder, Span, Color and Style.
#pragma once

#include "lib/conventions.hpp"

namespace runekit::py {

// Each type is created on first use and kept for the life of the process; nullptr with an exception set
// if creation failed.
PyTypeObject* runekit_type();
PyTypeObject* span_builder_type();
PyTypeObject* span_type();
PyTypeObject* color_type();
PyTypeObject* style_type();

}  // namespace runekit::py
