#include "runner/io/ds_functions.h"

#include "runner/code/args.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_secure.h"

namespace {

void F_DsExists(RValue& result, CInstance*, CInstance*, int, RValue* args) { Builtin_SetBool(result, Ds_Exists(args)); }

void F_DsSetPrecision(RValue&, CInstance*, CInstance*, int, RValue* args) { Ds_SetPrecision(ZZGR(args, 0)); }

constexpr BuiltinFunctionEntry kDsBuiltins[] = {
    {"ds_exists", F_DsExists, 2},
    {"ds_set_precision", F_DsSetPrecision, 1},
};

// The order fixes the builtins' ids; a name no family has yet keeps its place
// for when it comes.
constexpr const char* kOrder[] = {
    "ds_exists", "ds_set_precision",
    // lists
    "ds_list_create", "ds_list_destroy", "ds_list_clear", "ds_list_copy", "ds_list_size", "ds_list_empty",
    "ds_list_add", "ds_list_insert", "ds_list_replace", "ds_list_delete", "ds_list_find_index",
    "ds_list_find_value", "ds_list_is_map", "ds_list_is_list", "ds_list_mark_as_map", "ds_list_mark_as_list",
    "ds_list_sort", "ds_list_shuffle", "ds_list_write", "ds_list_read", "ds_list_set", "ds_list_set_pre",
    "ds_list_set_post",
    // maps
    "ds_map_create", "ds_map_destroy", "ds_map_clear", "ds_map_copy", "ds_map_size", "ds_map_empty", "ds_map_add",
    "ds_map_add_list", "ds_map_add_map", "ds_map_set", "ds_map_set_pre", "ds_map_set_post", "ds_map_replace",
    "ds_map_replace_list", "ds_map_replace_map", "ds_map_delete", "ds_map_exists", "ds_map_find_value",
    "ds_map_is_map", "ds_map_is_list", "ds_map_find_first", "ds_map_find_last", "ds_map_find_next",
    "ds_map_find_previous", "ds_map_keys_to_array", "ds_map_values_to_array", "ds_map_write", "ds_map_read",
    "ds_map_secure_save", "ds_map_secure_load", "ds_map_secure_save_buffer", "ds_map_secure_load_buffer",
    // grids
    "ds_grid_create", "ds_grid_destroy", "ds_grid_copy", "ds_grid_resize", "ds_grid_width", "ds_grid_height",
    "ds_grid_clear", "ds_grid_get", "ds_grid_set", "ds_grid_set_pre", "ds_grid_set_post", "ds_grid_add",
    "ds_grid_multiply", "ds_grid_set_region", "ds_grid_add_region", "ds_grid_multiply_region", "ds_grid_set_disk",
    "ds_grid_add_disk", "ds_grid_multiply_disk", "ds_grid_set_grid_region", "ds_grid_add_grid_region",
    "ds_grid_multiply_grid_region", "ds_grid_get_sum", "ds_grid_get_max", "ds_grid_get_min", "ds_grid_get_mean",
    "ds_grid_get_disk_sum", "ds_grid_get_disk_max", "ds_grid_get_disk_min", "ds_grid_get_disk_mean",
    "ds_grid_value_exists", "ds_grid_value_x", "ds_grid_value_y", "ds_grid_value_disk_exists",
    "ds_grid_value_disk_x", "ds_grid_value_disk_y", "ds_grid_shuffle", "ds_grid_sort", "ds_grid_write",
    "ds_grid_read", "ds_grid_to_mp_grid",
    // queues
    "ds_queue_create", "ds_queue_destroy", "ds_queue_clear", "ds_queue_copy", "ds_queue_size", "ds_queue_empty",
    "ds_queue_enqueue", "ds_queue_dequeue", "ds_queue_head", "ds_queue_tail", "ds_queue_write", "ds_queue_read",
    // stacks
    "ds_stack_create", "ds_stack_destroy", "ds_stack_clear", "ds_stack_copy", "ds_stack_size", "ds_stack_empty",
    "ds_stack_push", "ds_stack_pop", "ds_stack_top", "ds_stack_write", "ds_stack_read",
    // priority queues
    "ds_priority_create", "ds_priority_destroy", "ds_priority_clear", "ds_priority_copy", "ds_priority_size",
    "ds_priority_empty", "ds_priority_add", "ds_priority_change_priority", "ds_priority_find_priority",
    "ds_priority_delete_value", "ds_priority_delete_min", "ds_priority_find_min", "ds_priority_delete_max",
    "ds_priority_find_max", "ds_priority_write", "ds_priority_read",
};
static_assert(std::size(kOrder) == 2 + 23 + 32 + 41 + 12 + 11 + 16);

}  // namespace

std::span<const char* const> DsFunctions_Order() { return kOrder; }

std::span<const std::span<const BuiltinFunctionEntry>> DsFunctions_Families() {
    static const std::span<const BuiltinFunctionEntry> families[] = {
        kDsBuiltins,           DsListFunctions_Builtins(),  DsMapFunctions_Builtins(),
        DsGridFunctions_Builtins(), DsQueueFunctions_Builtins(), DsStackFunctions_Builtins(),
        DsPriorityFunctions_Builtins(), kDsSecureBuiltins,
    };
    return families;
}

void DsFunctions_Register() {
    Function_AddInOrder(kOrder, DsFunctions_Families(), 1);
    DsGrid_SelectAccessors(true);
}
