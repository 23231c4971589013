# The title room's test game sets up its captions' markup from the leading rows of
# captions.csv beside its data file (read through the data-format library):
# colour names, a macro and a sound alias, registered with the rich-text
# library after its start-up, each logged in the order of the rows, with the
# library's warning for a macro named as a colour among them. An alias
# registered twice ends the run with the library's message and exit code 1.
# At the title room's start every caption is laid out as a text element
# (obj_caption) and its page and glyph counts logged: a caption of 3000
# characters, one in two pages at a height limit, one whose unknown tag the
# parser warns about; a caption whose line spacing is no number or
# percentage ends the run with the library's message and exit code 1.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
e2e_vorozera_captions_data()
# The title room reads its title beside the data file.
e2e_title_files(title.json)
set(run env SDL_AUDIODRIVER=none XDG_DATA_HOME=${WORK}/data ${EXE} -game ${WORK}/captions.win -headless)

file(WRITE ${WORK}/captions.csv
  "#colour,c_glass,16752672\n#macro,c_glass,refused\n#macro,pilot,Captain Ivo\n#sound,chime,snd_chime\n"
  "[c_glass]Welcome aboard [pilot].\n")
e2e_run(0 out ${run})
e2e_expect_in_order("output" "${out}" "VorozeraDX: Welcome to Vorozera Deluxe" "Driftglass: caption colour c_glass"
  "VorozeraDX: Warning! Macro name \"c_glass\" has already been defined as a colour"
  "Driftglass: caption macro c_glass" "Driftglass: caption macro pilot" "Driftglass: caption sound chime"
  "Driftglass: 1 captions from captions.csv" "Run_Start")

file(WRITE ${WORK}/captions.csv "#sound,chime,snd_chime\n#sound,chime,snd_chime\nNever shown.\n")
e2e_run(1 out ${run})
e2e_expect("${out}" "Driftglass: caption sound chime"
  "Vorozera Deluxe 9.3.5: External sound alias \"chime\" already exists")
e2e_expect_not("${out}" "captions from captions.csv" "Run_Start")

# Captions laid out: "Hi" is 12 wide, a space 4, a line 12 high; in lines 60
# wide and pages 30 high, six words make three lines and two pages.
string(REPEAT "Hi" 1500 long)
file(WRITE ${WORK}/captions.csv "${long}\nHiHi HiHi HiHi HiHi HiHi HiHi,60,30\n[nosuchtag]Hi\n")
e2e_run(0 out ${run})
e2e_expect_in_order("layout" "${out}" "Driftglass: 3 captions from captions.csv"
  "Driftglass: caption 1: pages 1, glyphs 3000" "Driftglass: caption 2: pages 2, glyphs 29"
  "VorozeraDX: Warning! Unrecognised command tag [nosuchtag]" "Driftglass: caption 3: pages 1, glyphs 2")

file(WRITE ${WORK}/captions.csv "Hi\nHi,,,abc%\nNever laid out.\n")
e2e_run(1 out ${run})
e2e_expect_in_order("bad spacing" "${out}" "Driftglass: caption 1: pages 1, glyphs 2"
  "Vorozera Deluxe 9.3.5: Could not parse line spacing \"abc%\"")
e2e_expect_not("${out}" "caption 2:" "caption 3")

# Frames: every step obj_caption fetches each caption through vorozera(text,
# id) and sets it up from its row (font, colour, alignment, wrap), and every
# frame it draws it. A drawn element stays in the library's cache, which its
# housekeeping (run every frame by its time source) would empty of elements
# undrawn for ten frames: over 40 frames no caption is renewed. Escape on
# frame 40 ends the run.
set(frames ${WORK}/escape.bin)
e2e_escape_frames(${frames} 40)
set(played env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=none
    XDG_DATA_HOME=${WORK}/data ${EXE} -game ${WORK}/captions.win -playback ${frames})
file(WRITE ${WORK}/captions.csv "#colour,c_glass,16752672\n"
  "[c_glass]Hi,,,,fnt_caption_sdf,c_glass,pin_centre,1\nHi Hi,40,,150%,,255,2\n")
e2e_run(0 out ${played})
e2e_expect_in_order("captions" "${out}" "Driftglass: 2 captions from captions.csv"
  "Driftglass: caption 1: pages 1, glyphs 2" "Driftglass: caption 2: pages 1, glyphs 5" "###game_end###0")
e2e_expect_not("${out}" "renewed at step")

# A row giving its font by number (an asset index, not the font's name).
file(WRITE ${WORK}/captions.csv "Hi\nHi,,,,3\nNever laid out.\n")
e2e_run(1 out ${played})
e2e_expect_in_order("font by number" "${out}" "Driftglass: caption 1: pages 1, glyphs 2"
  "Vorozera Deluxe 9.3.5: Fonts should be specified using their name as a string")
e2e_expect_not("${out}" "caption 2:" "caption 3" "###game_end###0")
