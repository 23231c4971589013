// Process entry, start-up and shutdown.
//
// A process runs one or more passes: each pass sets up the process-wide
// services (early init), loads the game data, registers the builtins,
// prepares the game and enters its first room (start-up), turns frames while
// the game runs, then frees every subsystem again (shutdown). "-exit" makes
// another pass with another data file in the same process. The order of the
// steps is a contract: later steps use what earlier ones made.
//
// Exit codes: game_end's argument; 1 when the game file is missing or cannot
// be loaded; 1 (or the game's handler's result) for an uncaught script
// exception; 0 otherwise.
#include "runner/particle/particle.h"
#include "runner/base/debug_hooks.h"
#include "runner/debug/debug_link.h"
#include "runner/particle/particle_assets.h"
#include "runner/particle/particle_functions.h"
#include "runner/overlay/overlay.h"
#include "runner/overlay/overlay_services.h"
#include "runner/run/particle_wiring.h"
#include "runner/run/sequence_wiring.h"
#include "runner/sequence/sequence.h"
#include "runner/sequence/sprite_definition_sequence.h"
#include "runner/sequence/sprite_sequence_info.h"
#include "runner/run/main_entry.h"
#include "runner/run/room_views.h"
#include "runner/ui/flex_nodes.h"
#include "runner/ui/ui_layer.h"
#include "runner/run/system_functions.h"

#include "runner/run/game_change.h"
#include "runner/run/gif_functions.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/time/timing.h"
#include "platform/window/window.h"
#include "runner/audio/audio_structs.h"
#include "runner/audio/audio_interface.h"
#include "runner/base/asset.h"
#include "runner/base/console.h"
#include "runner/base/game_clock.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/base/platform_env.h"
#include "runner/base/support.h"
#include "runner/builtins/debug_functions.h"
#include "runner/builtins/value_functions.h"
#include "runner/code/builtins.h"
#include "runner/code/code_runner.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/error.h"
#include "runner/code/global_vars.h"
#include "runner/code/js_object.h"
#include "runner/code/link_table.h"
#include "runner/code/methods.h"
#include "runner/code/breakpoints.h"
#include "runner/code/profiler.h"
#include "runner/code/scripts.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/reftype.h"
#include "runner/core/value.h"
#include "runner/core/value_compare.h"
#include "runner/core/value_text.h"
#include "runner/core/variables.h"
#include "runner/builtins/extension_functions.h"
#include "runner/data/command_line.h"
#include "runner/data/game_header.h"
#include "runner/data/wad.h"
#include "runner/ext/dll_call.h"
#include "runner/ext/dll_load.h"
#include "runner/ext/runner_table.h"
#include "runner/video/ffmpeg_player.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/font.h"
#include "runner/draw/font_sdf.h"
#include "runner/draw/texture_group_sprites.h"
#include "runner/gfx/buffer_surface.h"
#include "runner/draw/gpu_functions.h"
#include "runner/draw/vector_cache.h"
#include "runner/gfx/builtin_images.h"
#include "runner/gfx/camera.h"
#include "runner/gfx/camera_functions.h"
#include "runner/gfx/device.h"
#include "runner/gfx/display_modes.h"
#include "runner/gfx/frame_pacing.h"
#include "runner/gfx/image_jobs.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/skeleton_textures.h"
#include "runner/gfx/sprite_async.h"
#include "runner/gfx/texture_load_manager.h"
#include "runner/gfx/sprite_frames.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/shader.h"
#include "runner/gfx/shader_functions.h"
#include "runner/gfx/texture_page.h"
#include "runner/gfx/vertex_buffer.h"
#include "runner/gfx/vertex_format.h"
#include "runner/gfx/vertex_format_functions.h"
#include "runner/gfx/tileset_textures.h"
#include "runner/input/gesture.h"
#include "runner/input/gesture_functions.h"
#include "runner/input/input_events.h"
#include "runner/input/dialog_overlay.h"
#include "runner/input/dialogs.h"
#include "runner/input/gamepad_backend.h"
#include "runner/input/gamepad_device.h"
#include "runner/input/gamepad_functions.h"
#include "runner/input/input_functions.h"
#include "runner/input/joystick_events.h"
#include "runner/input/input_record.h"
#include "runner/input/input_state.h"
#include "runner/input/virtual_keys.h"
#include "runner/io/async_requests.h"
#include "runner/io/buffer_async.h"
#include "runner/io/buffer_functions.h"
#include "runner/io/buffer_table.h"
#include "runner/io/directories.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_functions.h"
#include "runner/io/ds_grid.h"
#include "runner/io/file_functions.h"
#include "runner/io/file_sandbox.h"
#include "runner/io/high_score.h"
#include "runner/io/zip_archive.h"
#include "runner/net/sockets/network_functions.h"
#include "runner/net/sockets/socket_table.h"
#include "runner/net/wallpaper/wallpaper_functions.h"
#include "runner/room/background.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/run/boundary_events_wiring.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/asset_functions.h"
#include "runner/run/camera_wiring.h"
#include "runner/run/resource_functions.h"
#include "runner/run/event_functions.h"
#include "runner/run/font_files.h"
#include "runner/run/frame.h"
#include "runner/run/frame_loop.h"
#include "runner/builtins/date_functions.h"
#include "runner/run/game_functions.h"
#include "runner/run/platform_functions.h"
#include "runner/run/app_functions.h"
#include "runner/run/debug_event.h"
#include "runner/run/game_load.h"
#include "runner/run/input_replay_wiring.h"
#include "runner/run/instance_functions.h"
#include "runner/run/job_manager.h"
#include "runner/run/layer_functions.h"
#include "runner/run/process.h"
#include "runner/run/room_change.h"
#include "runner/run/saved_game.h"
#include "runner/run/room_shots.h"
#include "runner/run/run_state.h"
#include "runner/run/save_path.h"
#include "runner/run/screenshot_functions.h"
#include "runner/run/update_stages.h"
#include "runner/sprite/sprite.h"
#include "runner/sprite/skeleton_instance.h"
#include "runner/vm/vm.h"
#include "runner/window/display_state.h"
#include "runner/window/view_mapping.h"
#include "runner/window/window.h"
#include "runner/world/collision_tree.h"
#include "runner/world/event.h"
#include "runner/world/event_lists.h"
#include "runner/world/instance.h"
#include "runner/world/instance_collision.h"
#include "runner/world/mp_grid.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "runner/world/path.h"
#include "runner/physics/physics_functions.h"
#include "runner/physics/physics_install.h"
#include "runner/physics/physics_world.h"
#include "runner/world/perform_event.h"
#include "runner/world/time_functions.h"
#include "runner/world/time_source.h"
#include "runner/world/timeline.h"

void Runner_InstallHooks() {
    Error_Install();
    Instance_InstallServices();
    VM_Install();
    Buffer_InstallValueReaders();
    Physics_InstallHooks();
    Physics_SetFpsSource(GameSpeed_GetFPS);
}

namespace {
void Runner_Shutdown();
void ExitProcess(int32_t code);
int32_t EngineRoots(ZZObjectBase* roots[3]);
}  // namespace

// Image decodes for the texture load manager run on the job manager's workers.
static bool SubmitImageJob(int (*function)(void*), void* argument, int32_t workerToken) {
    return g_JobManager && g_JobManager->SubmitJob(function, argument, workerToken, nullptr, 0, false) >= 0;
}

// Page files and sprite images are read, and waited for, on the workers.
static bool SubmitTextureJob(int (*function)(void*), void* argument, int32_t token, const int32_t* dependencies,
                             int32_t count) {
    return g_JobManager && g_JobManager->SubmitJob(function, argument, token, dependencies, count, false) >= 0;
}
static int32_t CreateTextureToken() { return g_JobManager ? g_JobManager->CreateTaskToken() : -1; }
static void ReleaseTextureToken(int32_t token) {
    if (g_JobManager) g_JobManager->ReleaseTaskToken(token);
}

// Zip extraction and building run on the workers; their ends on the main
// thread's spare time.
static bool SubmitZipJob(int (*function)(void*), void* argument, bool mainThread) {
    return g_JobManager && g_JobManager->SubmitJob(function, argument, -1, nullptr, 0, mainThread) >= 0;
}

namespace {

// Which references name something that exists: handle_parse and the JSON
// reader ask; the asset tables, the containers and the handle tables answer.
void InstallReferenceLookups() {
    AssetFunctions_InstallLookups();
    SequenceWiring_Install();
    Ref_SetValidator(REFTYPE_INSTANCE, [](int32_t i) { return i == -4 || (i >= 100000 && i <= g_InstanceIdCounter); });
    Ref_SetValidator(REFTYPE_TIME_SOURCE, TimeSource_Exists);
    Ref_SetValidator(REFTYPE_SURFACE, [](int32_t i) { return i < Surface_Count(); });
    Ref_SetValidator(REFTYPE_BUFFER, [](int32_t i) { return i < Buffer_GetCapacity(); });
    Ds_InstallRefValidators();
    DsGrid_SetMpGridCopy(MPGrid_FromDsGrid);
    Ref_SetValidator(REFTYPE_FLEXPANEL, [](int32_t i) { return FlexNode_FromId(i) != nullptr; });
}

// The UI layers lay out in the GUI rectangle, moved by the maximise offsets.
void UILayerGuiRect(float rect[4]) { Gui_GetRect(rect, nullptr, nullptr); }
bool UILayerGuiOffset(float* x, float* y) {
    if (g_Gui.offsetX == 2147483648.0f || g_Gui.offsetY == 2147483648.0f) return false;
    *x = g_Gui.offsetX;
    *y = g_Gui.offsetY;
    return true;
}

}  // namespace

void Runner_InstallServices() {
    kv::uilayer::UILayer_SetRects({UILayerGuiRect, UILayerGuiOffset});
    Image_SetJobSubmitter(SubmitImageJob);
    TextureLoadManager::SetJobServices({SubmitTextureJob, CreateTextureToken, ReleaseTextureToken});
    Zip_SetJobSubmitter(SubmitZipJob);
    SavePath_Install();
    BufferSurface_Install();
    SpriteFrames_Install();
    SpriteAsync_Install();
    TextureGroupSprites_Install();
    SpriteDefinitionSequences_Install();
    SpriteSequenceInfo_Install();
    SkeletonTextures_Install();
    Skeleton_SetGameSpeedSource(GameSpeed_GetFPS);
    Skeleton_SetEventDataWriter([](int32_t map) { g_EventDataMap = map; });
    TilesetTextures_Install();
    g_WindowDeviceChangeHandler = Gamepad_OnDeviceChange;
    Room_SetServices({Run_CreateRoomInstances, Camera_CloneForRoom});
    EventFunctions_Install();
    InputReplayWiring_Install();
    BoundaryEvents_Install();

    ErrorServices errors{};
    errors.eventName = Event_GetDisplayName;
    errors.roomName = Room_GetName;
    errors.objectName = Object_GetName;
    errors.timelineName = TimeLine_GetName;
    errors.interpretedCode = VM_CurrentPosition;
    errors.clearInput = IO_Clear;
    // The error form offers no Ignore here.
    errors.showErrorForm = [](const char* form) { ErrorDialog_Show(form, false); };
    errors.debuggerActive = Debug_IsConnected;
    errors.debuggerBreak = Debug_BreakOnError;
    errors.endGame = Run_EndAfterError;
    errors.shutdown = Runner_Shutdown;
    errors.exitProcess = ExitProcess;
    Error_SetServices(errors);

    CameraWiring_Install();
    FontFiles_Install();

    // Long bytecode loops keep the window answering.
    g_VMProcessMessages = Run_ProcessMessages;
    GC_SetRootsHook(EngineRoots);
    Camera_InstallViewLookup();
    InstallReferenceLookups();
    ParticleWiring_Install();
    // The debugger's event log and connection, for the floors below it.
    DebugLink_Install();
    DebugLinkServices debugServices;
    debugServices.writeUILayers = kv::uilayer::UILayer_Serialise;
    debugServices.flexNodeStruct = FlexNode_ToStructById;
    debugServices.setFramePacing = [](bool on) { g_FramePacing.pacingOn = on; };
    debugServices.osType = OS_GetType();
    DebugLink_SetServices(debugServices);
    External_InstallLoader();
    RunnerTable_SetServices({GetSavePrePend, &g_pBufferMutex});
    // The overlay's frame, wants and timing, over the link's hooks.
    DebugOverlay_Install(true);
    DebugOverlay_SetServices({[] { return g_DrawEventsEnabled; }});
    Video_SetPlayerFactory(FfmpegVideo_Open);
}

void Runner_UninstallServices() {
    Video_SetPlayerFactory(nullptr);
    DebugOverlay_Uninstall();
    DebugHooks_Install({});
    DebugLink_SetServices({});
    ParticleWiring_Uninstall();
    Asset_ClearLookups();
    Ref_ClearValidators();
    Image_SetJobSubmitter(nullptr);
    TextureLoadManager::SetJobServices({});
    Zip_SetJobSubmitter(nullptr);
    TilesetTextures_Uninstall();
    Error_SetServices({});
    CameraWiring_Uninstall();
    g_VMProcessMessages = nullptr;
    GC_SetRootsHook(nullptr);
    Camera_UninstallViewLookup();
    g_WindowDeviceChangeHandler = nullptr;
    Room_SetServices({});
    EventFunctions_Uninstall();
    BoundaryEvents_Uninstall();
    External_SetLoader(nullptr);
    RunnerTable_SetServices({});
    DLL_Reset();
    ExtensionPackages_Clear();
}

namespace {

// "data.win" beside the executable when that file can be read.
std::string DefaultGamePath() {
    std::string path = GetModulePathUtf8();
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    path = path.substr(0, slash + 1) + "data.win";
    return access(path.c_str(), R_OK) == 0 ? path : std::string();
}

// The process's priority class, the main thread's priority, the timer's
// power throttling and the multimedia scheduler's "Games" task have no safe
// equivalent for an unprivileged game here: everything stays at the system
// default and the start logs each request as refused, as it does wherever
// the system refuses one.
void Runner_SetPriorities() {
    const unsigned refused = ENOTSUP;
    SystemConsole.Output(
        "!!! Couldn't set priority class of process to HIGH_PRIORITY_CLASS (error: 0x%08x), trying "
        "ABOVE_NORMAL_PRIORITY_CLASS\n",
        refused);
    SystemConsole.Output("!!! Couldn't set priority class of process to ABOVE_NORMAL_PRIORITY_CLASS (error: 0x%08x)\n",
                         refused);
    SystemConsole.Output("!!! Couldn't set thread priority to HIGHEST (error: 0x%08x)\n", refused);
    SystemConsole.Output("!!! Couldn't set process power settings\n");
    SystemConsole.Output(
        "Couldn't set main thread characteristics with AvSetMmThreadCharacteristicsA() - error: 0x%08x\n", refused);
}

// The game file path made absolute (the file need not exist).
void MakeGamePathAbsolute() {
    const char* game = g_RunSettings.gameFile;
    if (!game || !*game || game[0] == '/') return;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return;
    std::string full = std::string(cwd) + "/" + game;
    RunSettings_SetString(&g_RunSettings.gameFile, full.c_str());
}


void ExitProcess(int32_t code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

// A failure of preparation is shown in a message box (logged where nobody can
// answer one).
bool PrepareFailed(const char* text) {
    ShowMessageBox(text);
    return false;
}

// The run's starting values from the header and options.
void Game_Prepare() {
    if (g_GameHeader.hasGameSpeed && g_GameHeader.gameSpeed > 0) GameSpeed_SetFPS(g_GameHeader.gameSpeed);
    BuiltinVar_SetTransitionKind(0);
    Draw_RestoreDefaultColour();
    Window_SetCursor(g_GameOptions.showCursor ? 0 : -1);
}

// ---- what the error report and the collector read --------------

// The engine roots of a collection while a room is current: the global
// variables object. The room layers' keep-alive object and the debugger's
// scratch instance do not exist in this program.
int32_t EngineRoots(ZZObjectBase* roots[3]) {
    ZZObjectBase* global = GC_GetGlobalObject();
    if (!Room_Current() || !global) return 0;
    roots[0] = global;
    return 1;
}

// Nothing to load: what was looked for and how to give a game file.
void ReportNoGameFile() {
    const char* program = GetModulePathUtf8();
    if (g_RunSettings.gameFile) {
        GameConsole.Output("The option -game needs a game file: %s -game FILE\n", program);
        return;
    }
    char* dir = Path_GetDirectory(program, true);
    GameConsole.Output(
        "No game file: there is no data.win beside the program (%sdata.win) and no -game option.\n"
        "Run a game file with: %s -game FILE\n",
        dir, program);
    KV_FREE(dir);
}

// An empty file or one that does not begin with the data file's FORM
// container (a text file, an image) is not a game: said once, and the load
// stops before any pass reads it.
void ReportNotAGame(const char* why) {
    // A reason recorded as raised may end in a line break: the line ends once.
    size_t length = std::strlen(why);
    while (length > 0 && (why[length - 1] == '\n' || why[length - 1] == '\r')) --length;
    GameConsole.Output("Not a game data file: %s (%.*s).\n", g_Wad.gamePath ? g_Wad.gamePath : "", int(length), why);
}

bool ImageIsGameData() {
    const char* why = nullptr;
    if (g_Wad.size == 0) why = "the file is empty";
    else if (g_Wad.size < 8 || std::memcmp(g_Wad.image, "FORM", 4) != 0)
        why = "it does not begin with a FORM container";
    if (!why) return true;
    ReportNotAGame(why);
    Wad_RecordError("not a game data file");
    return false;
}

// The first pass reads the file before any script runs: what it finds wrong
// (a container cut short, no header chunk, a damaged table) is said once, as
// a file that holds no game, and is not reported as a script error.
bool ReadHeaderChunks() {
    const bool suppressed = Error_IsSuppressed();
    Error_SetSuppressed(true);
    const bool ok = Runner_ReadHeaderChunks();
    Error_SetSuppressed(suppressed);
    if (ok) return true;
    ReportNotAGame(*Wad_LastError() ? Wad_LastError() : "its chunks could not be read");
    Error_ClearPending();
    return false;
}

// "PreGraphicsInitFile" libraries of options.ini, loaded from the game's
// folder and called before the graphics start.
void RunPreGraphicsLibraries() {
    for (int32_t i = 0; i < g_RunSettings.preGraphicsInitCount; ++i) {
        const PreGraphicsInitRequest& r = g_RunSettings.preGraphicsInit[i];
        DLL_PreGraphicsInit(r.name, "PreGraphicsInitialisation", r.arg);
    }
}

bool PrepareGame() {
    GameConsole.Output("Audio_Init()\n");
    Audio_Init();
    Gamepad_Start();
    GameConsole.Output("Game_Prepare()\n");
    Game_Prepare();
    GameConsole.Output("Script_Prepare() \n");
    if (!Script_Prepare()) return PrepareFailed("Failed to compile the scripts.");
    GameConsole.Output("TimeLine_Prepare() \n");
    if (!TimeLine_Prepare()) return PrepareFailed("Failed to compile the actions in the time lines.");
    GameConsole.Output("Object_Prepare() \n");
    if (!Object_Prepare()) return false;
    GameConsole.Output("Room_Prepare() \n");
    GameConsole.Output("Sequences_Prepare() \n");
    if (!Sequences_Prepare()) return PrepareFailed("Failed to prepare Sequences");
    GameConsole.Output("Finished PrepareGame() \n");
    return true;
}

void Runner_EarlyInit() {
    Runner_InstallHooks();
    Timing_Init();
    Crc32_InitTable();
    MemoryManager_Init();
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_TIME, "");
    SharedRunnerBlock_Init();
    File_CreateTempDirectory();
    HighScore_Reset();
    BuiltinImage_SetTable(g_BuiltinImageTable);
    RunState_Reset();
    ParticleType_FreeAll();
    ParticleSystem_FreeAll();
    RValue_InitReferenceStamp();
    ValueCompare_Init();
    GC_Init();
    StructRuntime_Init();
    View_ResetSlots();
    Draw_InitCirclePrecision();
    Run_Init();
    TimeSource_Init();
    BuiltinVar_InstallFamilies();
    BuiltinVar_Init();
    CameraFunctions_Register();
    Run_ProcessMessages();
}

bool g_shutdownDone = false;

// The fixed clock and a fixed local start, for runs that must repeat.
void StartGameClock() {
    GameClock_SetFixed(g_RunSettings.fixedClock);
    if (g_RunSettings.fixedClock) SystemConsole.Output("Fixed clock: every frame lasts one frame at the room speed\n");
    char* start = Platform_GetEnv("KORVANE_LOCAL_TIME");
    if (!start) return;
    if (GameClock_SetLocalStart(start)) {
        Date_SetClock(GameClock_NowSeconds);
        SystemConsole.Output("Local time fixed: the run starts at %s\n", start);
    } else {
        SystemConsole.Output("KORVANE_LOCAL_TIME \"%s\" is not YYYY-MM-DD HH:MM:SS: the machine's clock stays\n", start);
    }
    KV_FREE(start);
}

// -1 when the game runs (or start-up ended without an exit code of its own),
// else the exit code the process ends with.
int32_t Runner_Startup() {
    Thread_SetMainThread();
    g_shutdownDone = false;
    StartupConsole->Output("Create Error Form\n");
    JobManager_Create();
    TextureLoadManager::Init();
    Runner_InstallServices();
    Wad_SetLoadSteps({true, true});
    Script_SetRuntimeHooks({Run_GameEnding});
    StartGameClock();

    if (!g_RunSettings.gameFile || !*g_RunSettings.gameFile) ReportNoGameFile();
    // The load's own time, without the start-up between its passes.
    int64_t loadMicros = Timing_GetMicros();
    if (!RunnerLoadGame(g_RunSettings.gameFile, g_RunSettings.headless)) return 1;
    if (!ImageIsGameData()) return 1;
    StartupConsole->Output("Get Resolution\n");
    if (!ReadHeaderChunks()) return 1;
    loadMicros = Timing_GetMicros() - loadMicros;
    RunPreGraphicsLibraries();
    StartupConsole->Output("Create Window\n");
    Window_Create(g_GameHeader.windowWidth, g_GameHeader.windowHeight);
    // Where there is no display the frames still run, seen by no one: said
    // once, with the way to see one.
    if (!g_RunSettings.headless && std::strcmp(PlatformWindow_DriverName(), "offscreen") == 0)
        SystemConsole.Output(
            "No display: running on SDL's offscreen video driver; nothing is shown (-screenshot FILE.png saves "
            "the last frame)\n");
    // Frames are paced against the display's refresh rate; no present waits
    // for a vertical blank.
    if (const float hz = Display_GetFrequency(); hz > 0) {
        g_FramePacing.refreshRate = hz;
        DisplayPacing_SetRefreshRate(hz);
    }
    StartupConsole->Output("Init Graphics\n");
    StartupConsole->Output("GR_D3D_Init()\n");
    if (!GR_D3D_Init(g_GameHeader.windowWidth, g_GameHeader.windowHeight, g_GameHeader.windowFlags)) {
        // Nothing can be drawn or shown without a device: the game does not start.
        SystemConsole.Output("Failed to initialise graphics: no graphics device could be made\n");
        return 1;
    }
    DisplayPacing_SetDeferredWork(Run_IdleWork);
    FramePacing_FollowDisplay();
    StartupConsole->Output("Tileset_InitTextures()\n");
    Tileset_InitTextures();
    StartupConsole->Output("Sprite_InitTextures()\n");
    Sprite_InitTextures();
    StartupConsole->Output("IO Init\n");
    IO_Init();
    StartupConsole->Output("Process Messages\n");
    Run_ProcessMessages();
    StartupConsole->Output("Splash!\n");
    Splash_Show();
    StartupConsole->Output("Start Frame\n");
    Start_Frame();
    Frame_CreateApplicationSurface();
    StartupConsole->Output("Part Create Textures\n");
    ParticleShapes_CreateTextures();
    StartupConsole->Output("Debug Init Remote Interface\n");
    Debug_InitRemoteInterface();
    StartupConsole->Output("VM Init\n");
    if (g_RunSettings.wallpaper) {
        StartupConsole->Output("Wallpaper Network\n");
        Wallpaper_StartLink();
    }
    StartupConsole->Output("Create Load Form\n");
    StartupConsole->Output("Do The Work\n");
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // Saves an earlier run was killed in the middle of left their temporaries.
    LoadSave_RemoveLeftoverTemporaries();

    // From here on scripts run: their errors throw the script exception.
    Error_SetThrowing(true);
    const int64_t secondPass = Timing_GetMicros();
    if (!LoadGameData()) {
        SystemConsole.Output("%s\n", Wad_LastError());
        SystemConsole.Output("Failed to load the game\n");
        return 1;
    }
    loadMicros += Timing_GetMicros() - secondPass;
    GameConsole.Output("Loading the data file took %lld us\n", static_cast<long long>(loadMicros));
    GameConsole.Output("Variable_Global_Init()\n");
    Variable_Global_Init();
    GameConsole.Output("PrepareGame()\n");
    GC_SetGameRunning(true);
    if (!PrepareGame()) return -1;
    GameConsole.Output("Run_Start\n");
    Run_Start();
    Audio_PostSystemStatus();
    return -1;
}

// Every table emptied, so that another pass can start over. Once per pass:
// the last-chance handler calls it before ending the process, which may
// happen while it runs.
void Runner_Shutdown() {
    if (g_shutdownDone) return;
    g_shutdownDone = true;
    // The last report, while the code entries that name its lines are there.
    Profiler_DumpAtExit();
    // "-screenshot": the frame last presented, before anything is freed.
    if (g_RunSettings.screenshotFile && GR_D3D_Device && !Screenshot_SaveFrame(g_RunSettings.screenshotFile))
        SystemConsole.Output("The screenshot could not be saved to %s\n", g_RunSettings.screenshotFile);
    GC_SetGameRunning(false);
    // A video's sound stops while the audio library still runs.
    VideoFunctions_Reset();
    // The library's threads end before anything they could reach goes.
    Audio_Quit();
    IO_Shutdown();
    Game_ResetQueue();
    Run_FreeCarriedInstances();
    MPGrid_FreeAll();
    // The UI layers and every flex node go while the room and the collector are there.
    kv::uilayer::UILayer_Forget();
    FlexNode_FreeAll();
    Room_FreeAll();
    Physics_Shutdown();
    // The rooms left their UI layers waiting for the next room: none comes.
    LayerManager_FreePendingLayers();
    g_CameraManager.Reset();
    g_DefaultCameraId = -1;
    Run_FreeAllDeferred();
    // Files still open (after the last CleanUp events) are written before the
    // temporary folder goes.
    FileFunctions_Shutdown();
    HighScore_Save();
    BufferAsyncGroup_Reset();
    Gif_FreeAll();
    File_RemoveTempDirectory();
    LoadSave_ClearAllowLists();
    Function_FreeTable();
    Script_Free();
    BuiltinVar_FreeTable();
    // The code the breakpoints patch goes next.
    Breakpoints_ClearAll();
    CCode_FreeTable();
    ParticleSystem_DestroyAll();
    Sequences_Shutdown();
    // Sprites and tilesets release their textures before the texture table goes.
    Sprite_FreeAll();
    VectorSpriteCache_Clear();
    Background_Clear();
    // Shader records point into the data file.
    Shader_FreeAll();
    Wad_Free();
    Object_FreeEventLists();
    ObjectTable_Free();
    Gesture_Reset();
    // Sockets go before the event queue: what their last reads posted is
    // freed with it.
    Network_FreeAllSockets();
    AsyncRequests_Shutdown();
    Wallpaper_Shutdown();
    if (auto* rollbackShutdown = Runner_GetRollbackHooks().shutdown) rollbackShutdown();
    DialogQueue_Reset();
    Ds_DestroyAll();
    g_AsyncLoadMap = -1;
    Ds_ResetTables();
    TimeSource_Shutdown();
    Buffer_ReleaseTable();
    Variable_Global_Free();
    DisplayPacing_Reset();
    Font_ReleaseSDFShaders();
    VertexBuffer_FreeAll();
    VertexFormat_FreeAll();
    DebugOverlay_ReleaseTextures();
    Graphics_Shutdown();
    Window_Destroy();
    GC_SyncThread();
    GC_StopThread();
    GC_CollectFull();
    GC_SetGlobalObjects(nullptr, nullptr);
    GC_CollectFull();
    GC_ResetGenerations();
    CompiledRuntime_Reset();
    StructRuntime_Shutdown();
    Methods_Shutdown();
    StructPool_FreeAll();
    Variable_Free();
    TextureLoadManager::Reset();  // its workers' completions first
    JobManager_Free();
    Error_SetThrowing(false);
    Profiler_Free();
    Runner_UninstallServices();
    Wad_SetLoadSteps({});
    Script_SetRuntimeHooks({});
}

// Frames until the game ends: the input snapshot, one frame, the window's
// messages.
void Runner_MainLoop() {
    // "-frames N" ends a run that nothing else ends (a test's, a benchmark's)
    // on a frame it can name: after the Nth, the window is asked to close.
    int32_t frames = 0;
    const int32_t limit = g_RunSettings.frameLimit;
    while (RunningFlag == 1) {
        IO_TakePointerSnapshot();
        Run_Frame();
        RoomShots_AfterFrame();
        if (limit > 0 && ++frames == limit) Window_Proc(0, kMsg_Close, 0, 0);
        Run_ProcessMessages();
    }
}

// One pass: start-up, the frames, shutdown. Returns the pass's exit code
// when it ends the process early, else -1.
int32_t RunPass(char** commandLine) {
    int32_t early = -1;
    try {
        early = Runner_Startup();
        if (early < 0 && !g_RunSettings.headless) {
            Runner_MainLoop();
            // In headless mode the loop never ran and the flag is still set:
            // the game-end events do not run.
            if (RunningFlag == 0) Run_GameEnd();
        }
    } catch (const ZZKVLException& e) {
        Exception_ReportUnhandled(e);
    }
    try {
        Runner_Shutdown();
    } catch (const ZZKVLException& e) {
        Exception_ReportUnhandled(e);
    }
    if (early < 0) Runner_PrepareRelaunch(commandLine);
    Audio_Reset();
    Run_ReleaseGlobals();
    FrameLoop_Reset();
    RunState_Reset();
    AppFunctions_Reset();
    DebugOverlay_Reset();
    DebugLink_Reset();
    DebugEvent_Reset();
    return early;
}

}  // namespace

namespace {
std::vector<BuiltinFamilyIds> g_familyIds;
RollbackHooks g_rollbackHooks{};
void RegisterRollbackFunctions() {
    if (g_rollbackHooks.functions) g_rollbackHooks.functions();
}
}  // namespace

void Runner_SetRollbackHooks(const RollbackHooks& hooks) { g_rollbackHooks = hooks; }
const RollbackHooks& Runner_GetRollbackHooks() { return g_rollbackHooks; }

void InitKVLFunctions() {
    struct Family {
        const char* label;
        void (*registrars[4])();
    };
    static const Family kFamilies[] = {
        {"Game..", {GameFunctions_Register, LayerFunctions_Register}},
        {"Math..", {ValueFunctions_Register}},
        {"Graphic..", {GraphicsFunctions_Register}},
        {"File..", {FileFunctions_Init}},
        {"Resource..", {ResourceFunctions_Register}},
        {"Interaction..", {Interaction_Register, Gesture_Register}},
        {"3D..", {Graphics3DFunctions_Register}},
        {"Particle..", {ParticleFunctions_Register}},
        {"Misc..", {MiscFunctions_Register, DebugFunctions_Register}},
        {"Time..", {TimeFunctions_Register}},
        {"DS..", {DsFunctions_Register}},
        {"Sound..", {AudioFunctions_Register}},
        {"Physics..", {PhysicsFunctions_Register}},
        {"Gamepad..", {Gamepad_RegisterBuiltins}},
        {"Buffers..", {BufferFunctions_Register}},
        {"Networking..", {InitNetworkingFunctions}},
        {"Shaders..", {VertexFormatFunctions_Register, VertexFunctions_Register, ShaderFunctions_Register}},
        {"Zuzo..", {ZuzoFunctions_Register, JS_RegisterInternalBuiltins, VM_RegisterBuiltins, Win8Functions_Register}},
        {"Multiplayer..",
         {EventFunctions_Register, RegisterRollbackFunctions, Wallpaper_RegisterFunctions, FlexPanelFunctions_Register}},
    };
    // The families register about this many: the names' table is made at its
    // size once instead of doubling (and touching fresh memory) five times.
    constexpr int32_t kBuiltinsAbout = 2800;
    Function_ReserveTable(kBuiltinsAbout);
    g_familyIds.clear();
    for (const Family& f : kFamilies) {
        StartupConsole->Output("%s\n", f.label);
        const int32_t first = g_BuiltinFunctionCount;
        for (auto* r : f.registrars)
            if (r) r();
        g_familyIds.push_back({f.label, first, g_BuiltinFunctionCount});
    }
    StartupConsole->Output("Fini\n");
}

std::span<const BuiltinFamilyIds> InitKVLFunctions_Families() { return g_familyIds; }

int Runner_Main(int argc, char** argv) {
    ExitCode = 0;
    Thread_SetMainThread();
    Timing_Init();
    MemoryManager_Init();

    char* commandLine = Runner_BuildCommandLine(argc, const_cast<const char* const*>(argv));
    bool movedAtSignFiles = false;
    do {
        RestartFlag = 0;
        const std::string defaultGame = DefaultGamePath();
        if (!defaultGame.empty()) RunSettings_SetString(&g_RunSettings.gameFile, defaultGame.c_str());
        Runner_ParseCommandLine(commandLine);
        if (g_RunSettings.minidump) Runner_InstallCrashHandler();
        MakeGamePathAbsolute();
        // Files named "dir@file" stand for paths; only the game's own folder is
        // fixed up, once per process, and only once the game file is known to
        // be there: a mistyped path must not rewrite the folder it points into,
        // nor a path left relative (no working directory) the root folder.
        const char* game = g_RunSettings.gameFile;
        if (!movedAtSignFiles && game && game[0] == '/' && Wad_FileExists(game)) {
            movedAtSignFiles = true;
            Runner_FixAtSignFiles(GetGameDirPrefix());
        }
        Runner_EarlyInit();
        // The finest timer period the clock offers; every pass asks again.
        Timing_SetSchedulerResolution(1);
        Runner_SetPriorities();
        const int32_t early = RunPass(&commandLine);
        if (early >= 0) ExitCode = early;
        Process_ResetPaths();
        if (early >= 0) break;
    } while (RestartFlag);
    KV_FREE(commandLine);
    Timing_SetSchedulerResolution(0);
    RunSettings_Shutdown();
    PtrRegistry_Free();
    return ExitCode;
}
