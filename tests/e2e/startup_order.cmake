# The steps of a start, checked in their order on the log of the real program:
# standard output holds every console's lines, the "-debugoutput" file the
# start-up and system consoles' (the start-up console is silent without it).
# Beside the game, options.ini names two pre-graphics libraries, the first
# missing: the second (the extension tests' probe) is called with its
# argument before the window opens; "-exit" makes a second pass that takes
# the timer period and the priorities again.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# The default game's start-up object reads its tables under scripts/ beside
# its data file.
file(COPY ${BUILD_DIR}/data.win ${BUILD_DIR}/scripts DESTINATION ${WORK})
file(WRITE ${WORK}/options.ini "[Extra]\nPreGraphicsInitFile=missing.so||libpregfx.so\nPreGraphicsInitArg=hello\n")
file(COPY_FILE ${BUILD_DIR}/tests/libext_probe.so ${WORK}/libpregfx.so)

set(priorities
  "!!! Couldn't set priority class of process to HIGH_PRIORITY_CLASS (error: 0x"
  "), trying ABOVE_NORMAL_PRIORITY_CLASS"
  "!!! Couldn't set priority class of process to ABOVE_NORMAL_PRIORITY_CLASS (error: 0x"
  "!!! Couldn't set thread priority to HIGHEST (error: 0x"
  "!!! Couldn't set process power settings"
  "Couldn't set main thread characteristics with AvSetMmThreadCharacteristicsA() - error: 0x")
set(before_load
  "Create Error Form" "RunnerLoadGame: ${WORK}/data.win" "####!!!!$$$$$$ pwd - ${WORK}/"
  "RunnerLoadGame() - ${WORK}/data.win" "ZZG Game launching. Game file: ${WORK}/data.win"
  "Checking if INIFile exists at ${WORK}/options.ini" "Get Resolution" "Get Header Information"
  "InitKVLFunctions" "Game.." "Multiplayer.." "Fini" "Create Window"
  "Init Graphics" "GR_D3D_Init()" "Tileset_InitTextures()" "Sprite_InitTextures()" "IO Init"
  "Process Messages" "Splash!" "Start Frame" "Part Create Textures" "Debug Init Remote Interface"
  "VM Init" "Create Load Form" "Do The Work" "LoadGameData()" "initialise everything!")
set(game_lines
  "Variable_Global_Init()" "PrepareGame()" "Audio_Init()" "Game_Prepare()" "Script_Prepare() "
  "Driftglass: starting" "TimeLine_Prepare() " "Object_Prepare() " "Room_Prepare() "
  "Finished PrepareGame() " "Run_Start" "Done g_EffectsManager.Init()" "Done RenderStateManager"
  "Done ObjectLists" "Done Extension_Initialize" "About to startroom")

e2e_run(0 out ${EXE} -game ${WORK}/data.win -headless -debugoutput ${WORK}/debug.log)
e2e_expect_in_order("standard output" "${out}" "Korvane v" "Setting scheduler resolution to 1" ${priorities}
  ${before_load} ${game_lines} "Unsetting previous scheduler resolution of 1")
# The library prints on standard output, before the window is made.
e2e_expect_in_order("standard output" "${out}" "Fini" "pre-graphics init: hello" "Create Window")
file(READ ${WORK}/debug.log debug)
e2e_expect_in_order("the -debugoutput file" "${debug}" "Setting scheduler resolution to 1" ${priorities}
  ${before_load} "Unsetting previous scheduler resolution of 1")
e2e_expect_not("${debug}" "Variable_Global_Init()" "Driftglass: starting")

# Without -debugoutput the start-up console says nothing; "-headless" enters
# no main loop and does not say it does.
e2e_run(0 out ${EXE} -game ${WORK}/data.win -headless)
e2e_expect("${out}" "Setting scheduler resolution to 1" "pre-graphics init: hello" "Run_Start")
e2e_expect_not("${out}" "Create Error Form" "GR_D3D_Init()" "Entering main loop" "No display")

# A second pass takes the timer period and the priorities again.
e2e_run(0 out ${EXE} -game ${WORK}/data.win -headless -exit ${WORK}/data.win)
e2e_expect_in_order("a relaunch" "${out}" "Setting scheduler resolution to 1" ${priorities} "Driftglass: starting"
  "Unsetting previous scheduler resolution of 1" "Setting scheduler resolution to 1" ${priorities}
  "Driftglass: starting" "Unsetting previous scheduler resolution of 1")
