// PlumeBufferReadYAML and the two objects behind it: the tokenizer, which
// cuts the text at the buffer's position into a token list, and the builder,
// which makes the value of a token list. Both work natively (yaml_reader.h);
// their constructors remain for scripts that make them with `new`, and keep
// their results in `result`.
#include <cstring>

#include "lib/plume/binder.h"
#include "lib/plume/text_call.h"
#include "lib/plume/text_values.h"
#include "lib/plume/yaml_reader.h"

using namespace plume;

namespace {

YamlOptions Options(const kvl::Value& replaceKeywords, const kvl::Value& trackFieldOrder, const kvl::Value& tabSize) {
    YamlOptions o;
    o.replaceKeywords = replaceKeywords.IsUndefined() || static_cast<bool>(replaceKeywords);
    o.trackFieldOrder = !trackFieldOrder.IsUndefined() && static_cast<bool>(trackFieldOrder);
    o.tabSize = tabSize.IsUndefined() ? 2 : tabSize.AsReal();
    return o;
}

// A token list given as script values, as the builder reads it: an element
// that is no [kind, text] array, or whose kind is no token kind, cannot start
// a value; a text that is no string is missing.
void TokensOf(const kvl::Value& list, YamlTokens* out) {
    if (list.Kind() != KIND_ARRAY) return;
    const int32_t n = kvl::Length(list).AsInt();
    for (int32_t i = 0; i < n; ++i) {
        kvl::Value token = kvl::At(list, i);
        YamlToken t{0, 0, 0xFF, false};
        if (token.Kind() == KIND_ARRAY && kvl::Length(token).AsInt() > 0) {
            kvl::Value kind = kvl::At(token, 0);
            const uint32_t k = kind.Kind();
            if (k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL) {
                const double d = kind.AsReal();
                if (d >= 0 && d <= double(YAML_FLOW_COLON) && d == double(int(d))) t.kind = uint8_t(d);
            }
            if (kvl::Length(token).AsInt() > 1) {
                kvl::Value text = kvl::At(token, 1);
                if (const char* chars = text.Text()) {
                    t.start = uint32_t(out->store.size());
                    t.length = uint32_t(std::strlen(chars));
                    t.hasText = true;
                    out->store.append(chars);
                }
            }
        }
        out->tokens.push_back(t);
    }
    out->base = out->store.data();
}

}  // namespace

// function PlumeBufferReadYAML(buffer, offset = undefined, replace_keywords = true,
//                              track_field_order = false, tab_size = 2)
KVL_SCRIPT(kvl_Script_PlumeBufferReadYAML) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    kvl::Value buffer = args[0];
    kvl::Value offset = args[1];
    kvl::Value replaceKeywords = args[2];
    kvl::Value trackFieldOrder = args[3];
    kvl::Value tabSize = args[4];
    const bool restore = !offset.IsUndefined();
    kvl::Value old;
    if (restore) {
        old = (f.Line(2), f.Call(b_buffer_tell, buffer));
        f.Line(3), f.Call(b_buffer_seek, buffer, kSeekStart, offset);
    }
    kvl::Value total = (f.Line(4), f.Call(b_buffer_get_size, buffer));
    kvl::Value start = f.Call(b_buffer_tell, buffer);
    int64_t bytes = int64_t(total.AsReal());
    const uint8_t* data = BufferBytes(buffer, &bytes);
    YamlTokens tokens;
    int64_t end = 0;
    PlumeYaml_Tokenize(data, bytes, int64_t(start.AsReal()), &tokens, &end);
    if (restore) f.Line(5), f.Call(b_buffer_seek, buffer, kSeekStart, old);
    else f.Line(5), f.Call(b_buffer_seek, buffer, kSeekStart, end);
    text::Held out;
    if (!PlumeYaml_Build(tokens, Options(replaceKeywords, trackFieldOrder, tabSize), out.get())) return f.Return();
    kvl::Value value(*out);
    return f.Line(6), f.Return(value);
}

// function __PlumeFromYAMLBufferTokenizer(buffer) constructor
KVL_SCRIPT(kvl_Script___PlumeFromYAMLBufferTokenizer) {
    kvl::Constructor<r___PlumeFromYAMLBufferTokenizer> f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value buffer = args[0];
    f.Line(2), f.Self(v_buffer) = buffer;
    kvl::Value total = (f.Line(3), f.Call(b_buffer_get_size, buffer));
    kvl::Value start = f.Call(b_buffer_tell, buffer);
    int64_t bytes = int64_t(total.AsReal());
    const uint8_t* data = BufferBytes(buffer, &bytes);
    YamlTokens tokens;
    int64_t end = 0;
    PlumeYaml_Tokenize(data, bytes, int64_t(start.AsReal()), &tokens, &end);
    f.Line(4), f.Call(b_buffer_seek, buffer, kSeekStart, end);
    text::Held list;
    PlumeYaml_TokensToValue(tokens, list.get());
    kvl::Value value(*list);
    f.Line(5), f.Self(v_result) = value;
    return f.Return();
}

// function __PlumeFromYAMLBufferBuilder(tokens_array, replace_keywords, track_field_order,
//                                       tab_size) constructor
KVL_SCRIPT(kvl_Script___PlumeFromYAMLBufferBuilder) {
    kvl::Constructor<r___PlumeFromYAMLBufferBuilder> f(self, other, result);
    kvl::Args args(argc, argv, 4);
    kvl::Value tokensArray = args[0];
    kvl::Value replaceKeywords = args[1];
    kvl::Value trackFieldOrder = args[2];
    kvl::Value tabSize = args[3];
    f.Line(2), f.Self(v_tokens_array) = tokensArray;
    f.Line(3), f.Self(v_replace_keywords) = replaceKeywords;
    f.Line(4), f.Self(v_track_field_order) = trackFieldOrder;
    f.Line(5), f.Self(v_tab_size) = tabSize;
    const int32_t count = tokensArray.Kind() == KIND_ARRAY ? kvl::Length(tokensArray).AsInt() : 0;
    f.Line(6), f.Self(v_token_count) = count;
    f.Line(7), f.Self(v_token_index) = 0;
    f.Line(8), f.Self(v_indent) = 0;
    f.Line(9), f.Self(v_line) = 0;
    YamlTokens tokens;
    TokensOf(tokensArray, &tokens);
    text::Held out;
    if (!PlumeYaml_Build(tokens, Options(replaceKeywords, trackFieldOrder, tabSize), out.get())) return f.Return();
    kvl::Value value(*out);
    f.Line(10), f.Self(v_result) = value;
    return f.Return();
}

// The binder: the reader bound to the global object, the two constructors
// held unbound.
KVL_SCRIPT(kvl_GlobalScript_PlumeBufferReadYAML) {
    kvl::Frame f(self, other, result);
    f.Line(1), PLUME_BIND(PlumeBufferReadYAML);
    f.Line(2), kvl::Global(v___PlumeFromYAMLBufferTokenizer) = kvl::Method(kvl_Script___PlumeFromYAMLBufferTokenizer);
    f.Line(3), kvl::Global(v___PlumeFromYAMLBufferBuilder) = kvl::Method(kvl_Script___PlumeFromYAMLBufferBuilder);
    return f.Return();
}
