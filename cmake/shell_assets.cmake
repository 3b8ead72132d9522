# The shell's bundled assets: Lato (Debian's fonts-lato), Playfair Display and
# the outline icons (npm packages at pinned versions, fetched by
# scripts/install-deps.sh into build-deps/npm), the font licence and the logo.
# They become Qt resources under ":/fonts", ":/icons" and ":/assets".

set(VELDRA_LATO_DIR /usr/share/fonts/truetype/lato CACHE PATH "Folder of the Lato TTF files (fonts-lato)")
set(VELDRA_NPM_DIR ${CMAKE_SOURCE_DIR}/build-deps/npm/node_modules CACHE PATH
    "node_modules folder holding @expo-google-fonts/playfair-display and @tabler/icons")

# The icons the screens use, by their names in the icon set.
set(VELDRA_ICONS
    alert-circle alert-triangle arrow-left book-2 calendar check chevron-right cloud copy device-floppy eye
    file-analytics file-text folder-check folder-off folder-open git-merge history home refresh scissors share
    tree user-plus users users-group x)

function(veldra_add_shell_assets target)
  set(playfair ${VELDRA_NPM_DIR}/@expo-google-fonts/playfair-display)
  set(icons ${VELDRA_NPM_DIR}/@tabler/icons/icons)
  set(fonts
      ${VELDRA_LATO_DIR}/Lato-Regular.ttf ${VELDRA_LATO_DIR}/Lato-Medium.ttf ${VELDRA_LATO_DIR}/Lato-Semibold.ttf
      ${VELDRA_LATO_DIR}/Lato-Bold.ttf
      ${playfair}/400Regular/PlayfairDisplay_400Regular.ttf ${playfair}/600SemiBold/PlayfairDisplay_600SemiBold.ttf
      ${playfair}/700Bold/PlayfairDisplay_700Bold.ttf)
  set(needed ${fonts})
  foreach(icon ${VELDRA_ICONS})
    list(APPEND needed ${icons}/outline/${icon}.svg)
  endforeach()
  list(APPEND needed ${icons}/filled/star.svg)
  foreach(file ${needed})
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "Missing bundled asset ${file}.\n"
                          "Run `bash scripts/install-deps.sh` (it installs fonts-lato and fetches the pinned "
                          "npm packages into build-deps/npm), or set VELDRA_LATO_DIR / VELDRA_NPM_DIR.")
    endif()
  endforeach()

  # Copied into one folder so that the resource paths are short and stable.
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/shell_assets)
  set(resources "")
  foreach(font ${fonts})
    get_filename_component(name ${font} NAME)
    configure_file(${font} ${stage}/fonts/${name} COPYONLY)
    list(APPEND resources ${stage}/fonts/${name})
  endforeach()
  configure_file(${CMAKE_SOURCE_DIR}/assets/fonts/OFL.txt ${stage}/fonts/OFL.txt COPYONLY)
  list(APPEND resources ${stage}/fonts/OFL.txt)
  foreach(icon ${VELDRA_ICONS})
    configure_file(${icons}/outline/${icon}.svg ${stage}/icons/${icon}.svg COPYONLY)
    list(APPEND resources ${stage}/icons/${icon}.svg)
  endforeach()
  configure_file(${icons}/filled/star.svg ${stage}/icons/star-filled.svg COPYONLY)
  list(APPEND resources ${stage}/icons/star-filled.svg)
  configure_file(${VELDRA_NPM_DIR}/@tabler/icons/LICENSE ${stage}/icons/LICENSE COPYONLY)
  list(APPEND resources ${stage}/icons/LICENSE)
  configure_file(${CMAKE_SOURCE_DIR}/assets/branding/veldra_logo.png ${stage}/assets/branding/veldra_logo.png COPYONLY)
  list(APPEND resources ${stage}/assets/branding/veldra_logo.png)

  qt_add_resources(${target} veldra_shell_assets PREFIX "/" BASE ${stage} FILES ${resources})
endfunction()
