// Plume2DArrayToStructArray: a table whose first row names its columns (as
// the CSV reader returns it) into one struct per further row, with columns
// left out or converted to numbers as the column configuration says.
#include "lib/plume/binder.h"

using namespace plume;

namespace {

// A flag of a column's configuration: undefined or a null pointer is false.
bool Flag(const kvl::Value& v) {
    if (v.IsUndefined() || (v.Kind() == KIND_PTR && v.AsInt64() == 0)) return false;
    return v.AsBool();
}

}  // namespace

// function Plume2DArrayToStructArray(table, column_config = {}) {
//     var result = array_create(array_length(table) - 1);
//     var header = table[0];
//     for (var y = 1; y < array_length(table); y++) {
//         var s = {}; result[y - 1] = s;
//         var row = table[y];
//         for (var x = 0; x < array_length(row); x++) {
//             var value = row[x], key = header[x];
//             var config = variable_struct_get(column_config, key);
//             var ignore = is_struct(config) && (config.ignore ?? false);
//             var numeric = is_struct(config) && (config.numeric ?? false);
//             if (numeric) try { value = real(value); } catch (e) {}
//             if (!ignore) s[$ key] = value;
//         }
//     }
//     return result;
// }
KVL_SCRIPT(kvl_Script_Plume2DArrayToStructArray) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value table = args[0];
    kvl::Value config = args[1];
    if (config.IsUndefined()) config = kvl::NewStruct();
    kvl::Value out = (f.Line(2), f.Array());
    kvl::Value header = (f.Line(3), kvl::At(table, 0));
    const double rows = (f.Line(4), kvl::Length(table)).AsReal();
    for (double y = 1; y < rows; ++y) {
        kvl::Value s = (f.Line(5), kvl::NewStruct());
        f.Call(b_array_push, out, s);
        kvl::Value row = (f.Line(6), kvl::At(table, y));
        const double cells = (f.Line(7), kvl::Length(row)).AsReal();
        for (double x = 0; x < cells; ++x) {
            kvl::Value value = (f.Line(8), kvl::At(row, x));
            kvl::Value key = kvl::At(header, x);
            kvl::Value column = (f.Line(9), f.Call(b_variable_struct_get, config, key));
            bool ignore = false, numeric = false;
            if (kvl::Value isStruct = f.Call(b_is_struct, column); isStruct) {
                // A member the entry lacks reads as undefined.
                ignore = Flag(f.Call(b_variable_struct_get, column, "ignore"_k));
                numeric = (f.Line(10), Flag(f.Call(b_variable_struct_get, column, "numeric"_k)));
            }
            if (f.Line(11), numeric) {
                try {
                    kvl::TryBlock block;
                    value = f.Call(b_real, value);
                } catch (const kvl::Exception&) {
                    // Text that holds no number stays as it is.
                }
            }
            if (f.Line(12), !ignore) f.Call(b_variable_struct_set, s, key, value);
        }
    }
    return f.Line(15), f.Return(out);
}

PLUME_BINDER(Plume2DArrayToStructArray)
