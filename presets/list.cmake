# The factory presets in the order the editor and a host's preset browser list them.
# The file name without extension is each preset's stable load key.
set(FACTORY_PRESET_FILES "")
foreach(name
    clean-hifi
    warm-fingerstyle
    bright-slap
    modern-scoop
    pick-punch
    growl
    vintage-thump
    bi-amp-stage
    direct-recording
    speaker-room
    reggae-dub
    fretless-sing)
  list(APPEND FACTORY_PRESET_FILES ${CMAKE_CURRENT_LIST_DIR}/${name}.mvpreset)
endforeach()
