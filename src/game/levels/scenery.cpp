// The scenery the levels place: the wind gust spawner and its white
// particles, the older wind that sways the "TileTree" tile layer through
// shader 35, the bobbing cloud, the two procedural backgrounds (the clouds'
// shader 23 and the sky's shader 33 drawn over an empty surface), the spark
// emitter of a cut wire and the flickering-light controller. The
// backgrounds and the spark emitter free what they made in their Clean Up,
// so that a room left and entered again leaves no surface or particle
// system behind.
#include <cstdint>

#include "game/levels/levels.h"
#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

constexpr double kPlayWidth = 800, kPlayHeight = 608;
constexpr int32_t kCloudShader = 23, kSkyShader = 33, kWindShader = 35;
constexpr double kPi = 3.14159265358979323846;

// The background's surface, made again when it was lost.
void KeepSurface(kvl::Frame& f) {
    kvl::Value s = (f.Line(1), f.Self(v_surf));
    kvl::Value exists = f.Call(b_surface_exists, s);
    if (!exists) f.Self(v_surf) = f.Call(b_surface_create, kPlayWidth, kPlayHeight);
}

void FreeSurface(kvl::Frame& f) {
    kvl::Value s = (f.Line(1), f.Self(v_surf));
    kvl::Value exists = f.Call(b_surface_exists, s);
    if (exists) f.Call(b_surface_free, s);
}

// Surface, clock and the iTime uniform of a background's shader.
void BackgroundCreate(kvl::Frame& f, const kvl::Value& shader) {
    f.Line(1), f.Self(v_x) = 0;
    f.Line(2), f.Self(v_y) = 0;
    f.Line(3), f.Self(v_surf) = f.Call(b_surface_create, kPlayWidth, kPlayHeight);
    f.Line(4), f.Self(v_time) = 0;
    f.Line(5), f.Self(v_uTime) = f.Call(b_shader_get_uniform, shader, "iTime"_k);
}

// The surface kept, and the clock counting seconds.
void BackgroundStep(kvl::Frame& f) {
    KeepSurface(f);
    kvl::Value tick = (f.Line(2), kvl::Value(1) / f.Self(v_room_speed));
    f.Self(v_time) += tick;
}

}  // namespace

// ---- wind gusts

KVL_EVENT(kvl_Object_objWind_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_prob) = 0.001;
}

// if (random_range(0, 1) <= prob)
//     instance_create(random_range(-20, 0), random_range(0, 608), objWindPixel);
KVL_EVENT(kvl_Object_objWind_Step_0) {
    kvl::Frame f(self, other);
    kvl::Value roll = (f.Line(1), f.Call(b_random_range, 0, 1));
    if (!(roll <= f.Self(v_prob))) return;
    kvl::Value y = (f.Line(2), f.Call(b_random_range, 0, kPlayHeight));
    kvl::Value x = f.Call(b_random_range, -20, 0);
    f.Call(kvl_Script_instance_create, x, y, objWindPixel);
}

KVL_EVENT(kvl_Object_objWindPixel_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_hspeed) = f.Call(b_random_range, 5, 10);
    f.Line(2), f.Self(v_vspeed) = f.Call(b_random_range, 0, 1);
    f.Line(3), f.Self(v_size) = f.Call(b_irandom_range, 1, 4);
    f.Line(4), f.Self(v_color) = kWhite;
}

KVL_EVENT(kvl_Object_objWindPixel_Step_0) {
    kvl::Frame f(self, other);
    if (f.Line(1), f.Self(v_x) > kPlayWidth) f.Call(b_instance_destroy);
}

// A white square of size by size pixels (white whatever color holds).
KVL_EVENT(kvl_Object_objWindPixel_Draw_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_draw_set_alpha, 1);
    f.Line(2), f.Call(b_draw_set_colour, kWhite);
    kvl::Value x = f.Self(v_x), y = f.Self(v_y);
    kvl::Value x2 = x + f.Self(v_size) - 1;
    kvl::Value y2 = y + f.Self(v_size) - 1;
    f.Line(3), f.Call(b_draw_rectangle, x, y, x2, y2, false);
}

// ---- objWind_old: the tree layer through the wind shader

// u_time = shader_get_uniform(shader 35, "time"); time = 0;
// var layer = layer_get_id("TileTree");
// layer_script_begin(layer, scr_set_wind_shader); layer_script_end(layer, scr_reset_shader);
// A room without the layer answers -1 and the two calls do nothing.
KVL_EVENT(kvl_Object_objWind_old_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_u_time) = f.Call(b_shader_get_uniform, AssetRef(REFTYPE_SHADER, kWindShader), "time"_k);
    f.Line(2), f.Self(v_time) = 0;
    kvl::Value layer = (f.Line(3), f.Call(b_layer_get_id, "TileTree"_k));
    f.Line(4), f.Call(b_layer_script_begin, layer, kvl::Global(v_scr_set_wind_shader));
    f.Line(5), f.Call(b_layer_script_end, layer, kvl::Global(v_scr_reset_shader));
}

KVL_EVENT(kvl_Object_objWind_old_Step_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_time) += 0.01;
}

// ---- objCloud: bobs round its place

// event_inherited(); range = 3; T = 120;
KVL_EVENT(kvl_Object_objCloud_PreCreate_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_event_inherited);
    f.Line(2), f.Self(v_range) = 3;
    f.Line(3), f.Self(v_T) = 120;
}

// rx = x; ry = y; time = 0; ran = random(T);
KVL_EVENT(kvl_Object_objCloud_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_rx) = f.Self(v_x);
    f.Line(2), f.Self(v_ry) = f.Self(v_y);
    f.Line(3), f.Self(v_time) = 0;
    f.Line(4), f.Self(v_ran) = f.Call(b_random, f.Self(v_T));
}

// time += 1; x = rx; y = ry + range * sin(2 * pi / T * time + ran);
KVL_EVENT(kvl_Object_objCloud_Step_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_time) += 1;
    f.Line(2), f.Self(v_x) = f.Self(v_rx);
    kvl::Value phase = (f.Line(3), kvl::Value(2 * kPi) / f.Self(v_T) * f.Self(v_time) + f.Self(v_ran));
    kvl::Value wave = f.Call(b_sin, phase);
    f.Self(v_y) = f.Self(v_ry) + f.Self(v_range) * wave;
}

// ---- the procedural backgrounds

// x = 0; y = 0; surf = surface_create(800, 608); time = 0;
// uTime = shader_get_uniform(shader 23, "iTime"); uResolution = shader_get_uniform(shader 23, "iResolution");
KVL_EVENT(kvl_Object_objCloudBg_Create_0) {
    kvl::Frame f(self, other);
    BackgroundCreate(f, AssetRef(REFTYPE_SHADER, kCloudShader));
    f.Line(6), f.Self(v_uResolution) =
        f.Call(b_shader_get_uniform, AssetRef(REFTYPE_SHADER, kCloudShader), "iResolution"_k);
}

KVL_EVENT(kvl_Object_objCloudBg_Step_0) {
    kvl::Frame f(self, other);
    BackgroundStep(f);
}

// shader_set(shader 23); shader_set_uniform_f(uTime, time);
// shader_set_uniform_f_array(uResolution, [800, 608]); draw_surface(surf, 0, 0); shader_reset();
KVL_EVENT(kvl_Object_objCloudBg_Draw_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_shader_set, AssetRef(REFTYPE_SHADER, kCloudShader));
    f.Line(2), f.Call(b_shader_set_uniform_f, f.Self(v_uTime), f.Self(v_time));
    kvl::Value size = (f.Line(3), f.Array(kPlayWidth, kPlayHeight));
    f.Call(b_shader_set_uniform_f_array, f.Self(v_uResolution), size);
    f.Line(4), f.Call(b_draw_surface, f.Self(v_surf), 0, 0);
    f.Line(5), f.Call(b_shader_reset);
}

KVL_EVENT(kvl_Object_objCloudBg_CleanUp_0) {
    kvl::Frame f(self, other);
    FreeSurface(f);
}

// ... shader = shader 33; uTime = shader_get_uniform(shader, "iTime");
KVL_EVENT(kvl_Object_objSkyBg_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_shader) = AssetRef(REFTYPE_SHADER, kSkyShader);
    BackgroundCreate(f, f.Self(v_shader));
}

KVL_EVENT(kvl_Object_objSkyBg_Step_0) {
    kvl::Frame f(self, other);
    BackgroundStep(f);
}

// shader_set(shader); shader_set_uniform_f(uTime, time); draw_surface(surf, 0, 0); shader_reset();
KVL_EVENT(kvl_Object_objSkyBg_Draw_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_shader_set, f.Self(v_shader));
    f.Line(2), f.Call(b_shader_set_uniform_f, f.Self(v_uTime), f.Self(v_time));
    f.Line(3), f.Call(b_draw_surface, f.Self(v_surf), 0, 0);
    f.Line(4), f.Call(b_shader_reset);
}

KVL_EVENT(kvl_Object_objSkyBg_CleanUp_0) {
    kvl::Frame f(self, other);
    FreeSurface(f);
}

// ---- objSparker: yellow sparks fading to white, in bursts

KVL_EVENT(kvl_Object_objSparker_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_a) = f.Call(b_part_system_create);
    f.Line(2), f.Self(v_b) = f.Call(b_part_type_create);
    kvl::Value b = f.Self(v_b);
    f.Line(3), f.Call(b_part_type_shape, b, 0);  // pt_shape_pixel
    f.Line(4), f.Call(b_part_type_size, b, 1, 4, -0.01, 0);
    f.Line(5), f.Call(b_part_type_speed, b, 1, 3, 0, 0);
    f.Line(6), f.Call(b_part_type_direction, b, 0, 360, 0, 0);
    f.Line(7), f.Call(b_part_type_orientation, b, 0, 360, 0, 0, true);
    f.Line(8), f.Call(b_part_type_gravity, b, 0.1, -90);
    f.Line(9), f.Call(b_part_type_colour2, b, kYellow, kWhite);
    f.Line(10), f.Call(b_part_type_life, b, 60, 180);
    kvl::Value wait = (f.Line(11), f.Call(b_irandom_range, 300, 540));
    f.Call(b_alarm_set, 0, wait);
}

// part_particles_create(a, x, y, b, irandom_range(10, 25)); alarm[0] = irandom_range(300, 540);
KVL_EVENT(kvl_Object_objSparker_Alarm_0) {
    kvl::Frame f(self, other);
    kvl::Value n = (f.Line(1), f.Call(b_irandom_range, 10, 25));
    f.Call(b_part_particles_create, f.Self(v_a), f.Self(v_x), f.Self(v_y), f.Self(v_b), n);
    kvl::Value wait = (f.Line(2), f.Call(b_irandom_range, 300, 540));
    f.Call(b_alarm_set, 0, wait);
}

// part_system_destroy(a); part_type_destroy(b);
KVL_EVENT(kvl_Object_objSparker_CleanUp_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_part_system_destroy, f.Self(v_a));
    f.Line(2), f.Call(b_part_type_destroy, f.Self(v_b));
}

// ---- objLightSpark: every light goes out now and then

// if (irandom(100) <= 3) with (obj_light) Light_Intensity = 0;
// else if (irandom(100) > 77) with (obj_light) Light_Intensity = 1.3;
KVL_EVENT(kvl_Object_objLightSpark_Step_0) {
    kvl::Frame f(self, other);
    kvl::Value first = (f.Line(1), f.Call(b_irandom, 100));
    if (first <= 3) {
        for ([[maybe_unused]] auto light : f.With(obj_light)) f.Line(2), f.Self(v_Light_Intensity) = 0;
        return;
    }
    kvl::Value second = (f.Line(3), f.Call(b_irandom, 100));
    if (second > 77)
        for ([[maybe_unused]] auto light : f.With(obj_light)) f.Line(4), f.Self(v_Light_Intensity) = 1.3;
}

// ---- the scenery's settings in the rooms that place it

// Room 18's two lamps, which the flickering-light controller puts out now
// and then: warm point lights over the room.
KVL_EVENT(kvl_RoomCC_rn006_lamp_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_Light_Type) = "Point Light"_k;
    f.Line(2), f.Self(v_Light_Color) = kvl::Int64(0xFFB0E0FF);
    f.Line(3), f.Self(v_Light_Range) = 700;
    f.Line(4), f.Self(v_Light_Intensity) = 1.3;
}

// A background placed behind the room's players and blocks (the player is
// at depth 101), in front of the room's colour.
KVL_EVENT(kvl_RoomCC_scenery_behind_Create) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_depth) = 150;
}
