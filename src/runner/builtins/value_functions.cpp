#include "runner/builtins/value_functions.h"

#include "runner/builtins/array_callback_functions.h"
#include "runner/builtins/array_functions.h"
#include "runner/builtins/math_functions.h"
#include "runner/builtins/string_functions.h"
#include "runner/builtins/string_search_functions.h"
#include "runner/builtins/type_functions.h"
#include "runner/code/args.h"
#include "runner/code/methods.h"

namespace {

// The order fixes the builtins' ids; a name no family has yet keeps its place
// for when it comes.
constexpr const char* kOrder[] = {
    "is_bool", "is_real", "is_numeric", "is_string", "is_array", "is_undefined", "is_int32", "is_int64",
    "is_ptr", "is_struct", "is_callable", "is_handle", "method", "method_get_index", "method_get_self",
    "method_call", "is_method", "is_nan", "is_infinity", "typeof", "instanceof", "is_instanceof",
    "array_length", "array_length_1d", "array_length_2d", "array_height_2d", "@@array_get@@", "array_get",
    "array_set", "array_set_pre", "array_set_post", "@@array_get_2D@@", "array_set_2D", "array_set_2D_pre",
    "array_set_2D_post", "array_equals", "array_create", "array_copy", "array_resize", "array_push",
    "array_pop", "array_shift", "array_insert", "array_delete", "array_sort", "array_shuffle",
    "array_shuffle_ext", "array_first", "array_last", "array_create_ext", "array_find_index",
    "array_get_index", "array_contains", "array_contains_ext", "array_any", "array_all", "array_foreach",
    "array_reduce", "array_filter", "array_filter_ext", "array_map", "array_map_ext", "array_copy_while",
    "array_unique", "array_unique_ext", "array_reverse", "array_reverse_ext", "array_concat", "array_union",
    "array_intersection", "@@array_set_owner@@", "random", "random_range", "irandom", "irandom_range",
    "random_set_seed", "random_get_seed", "randomize", "randomise", "abs", "round", "floor", "ceil", "sign",
    "frac", "sqrt", "sqr", "exp", "ln", "log2", "log10", "sin", "cos", "tan", "arcsin", "arccos", "arctan",
    "arctan2", "dsin", "dcos", "dtan", "darcsin", "darccos", "darctan", "darctan2", "degtorad", "radtodeg",
    "power", "logn", "min", "max", "mean", "median", "choose", "clamp", "lerp", "real", "bool", "string",
    "@@string@@", "int64", "ptr", "handle_parse", "string_format", "chr", "ansi_char", "ord", "string_length",
    "string_pos", "string_pos_ext", "string_last_pos", "string_last_pos_ext", "string_copy", "string_char_at",
    "string_ord_at", "string_byte_length", "string_byte_at", "string_set_byte_at", "string_delete",
    "string_insert", "string_lower", "string_upper", "string_repeat", "string_letters", "string_digits",
    "string_lettersdigits", "string_replace", "string_replace_all", "string_count", "string_hash_to_newline",
    "string_ext", "string_trim_start", "string_trim_end", "string_trim", "string_starts_with",
    "string_ends_with", "string_split", "string_split_ext", "string_join", "string_join_ext", "string_concat",
    "string_concat_ext", "string_foreach", "point_distance", "point_direction", "lengthdir_x", "lengthdir_y",
    "point_distance_3d", "dot_product", "dot_product_normalised", "dot_product_normalized", "dot_product_3d",
    "dot_product_3d_normalised", "dot_product_3d_normalized", "math_set_epsilon", "math_get_epsilon",
    "angle_difference", "weak_ref_create", "weak_ref_alive", "weak_ref_any_alive",
};
static_assert(std::size(kOrder) == 180);

}  // namespace

std::span<const char* const> ValueFunctions_Order() { return kOrder; }

std::span<const std::span<const BuiltinFunctionEntry>> ValueFunctions_Families() {
    static const std::span<const BuiltinFunctionEntry> families[] = {
        Method_Builtins(),           ArrayFunctions_Builtins(),  ArrayCallbackFunctions_Builtins(),
        MathFunctions_Builtins(),    StringFunctions_Builtins(), StringSearchFunctions_Builtins(),
        TypeFunctions_Builtins(),
    };
    return families;
}

void ValueFunctions_Register() {
    Function_AddInOrder(kOrder, ValueFunctions_Families(), 0);
    Method_UseBuiltins();
}
