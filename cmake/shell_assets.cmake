# The shell's bundled assets: Lato (Debian's fonts-lato), Playfair Display and
# the outline icons (npm packages at pinned versions, fetched by
# scripts/install-deps.sh into build-deps/npm), the font licence, the logo,
# the launch splash's pictures and the wall chart's artworks.
# They become Qt resources under ":/fonts", ":/icons" and ":/assets" of the
# programs that show the shell (veldra_use_shell_assets): the application, the
# tour and the screens' tests. The libraries do not need them, so a folder
# without them still configures and builds the libraries; the programs that
# need them then fail to build with a message that says how to get them.

set(VELDRA_LATO_DIR /usr/share/fonts/truetype/lato CACHE PATH "Folder of the Lato TTF files (fonts-lato)")
set(VELDRA_NPM_DIR ${CMAKE_SOURCE_DIR}/build-deps/npm/node_modules CACHE PATH
    "node_modules folder holding @expo-google-fonts/playfair-display and @tabler/icons")

# The icons the screens use, by their names in the icon set.
set(VELDRA_ICONS
    alert-circle alert-triangle arrow-left book-2 calendar check chevron-right cloud copy device-floppy dots eye
    file-analytics file-text folder-check folder-off folder-open git-merge history home refresh scissors share
    tree user-plus users users-group x)
# The events calendar's and the statistics feed's.
list(APPEND VELDRA_ICONS baby-carriage cake calendar-off chart-bar feather flower hourglass-high id-badge mood-kid
     sparkles)
# The home pane's and the lists'.
list(APPEND VELDRA_ICONS arrows-shuffle arrows-sort search)
# The conflicts, sharing and shared-link screens'.
list(APPEND VELDRA_ICONS circle circle-dot link lock user)
# The tree merge screen's.
list(APPEND VELDRA_ICONS arrow-right arrow-up arrow-down chevron-down list-check pencil plus unlink)
# The reports pane's.
list(APPEND VELDRA_ICONS bookmark-plus download loader-2 trash user-search)
# The media views', the person picker's and the photos page's.
list(APPEND VELDRA_ICONS circle-check crop dots-vertical file grip-vertical library-photo pencil photo photo-plus star
     trash upload)
# The server screens'.
list(APPEND VELDRA_ICONS binary-tree brand-google eye-off pencil plus shield-cog tool trash upload world)
# The clipping, import review and issues screens'.
list(APPEND VELDRA_ICONS checks circle-check circle-minus circle-x code exclamation-mark file-upload info-circle map-pin
     photo-off trash unlink upload chevron-up chevron-down)

# The person form's.
list(APPEND VELDRA_ICONS gender-female gender-male help)
# The person page's, its details tab's and its timeline's.
list(APPEND VELDRA_ICONS briefcase current-location droplet gavel gender-agender gender-female gender-male heart
     heart-broken home info-circle man medal note sailboat school timeline trees woman)
# The merge flows' sheet.
list(APPEND VELDRA_ICONS arrows-join git-merge)
# The account section's, the own-person panel's, the export sheet's, the
# database setup dialog's and site administration's.
list(APPEND VELDRA_ICONS login logout cloud-off shield user-off user-circle download ban circle-plus user-check
     circle-check refresh)
# The family chart's tools and legend.
list(APPEND VELDRA_ICONS focus-2 download photo chart-line hand-click external-link arrows-vertical zoom-pan)
# Screens built side by side may name one icon twice.
list(REMOVE_DUPLICATES VELDRA_ICONS)
set(VELDRA_PLAYFAIR_DIR ${VELDRA_NPM_DIR}/@expo-google-fonts/playfair-display)
set(VELDRA_ICONS_DIR ${VELDRA_NPM_DIR}/@tabler/icons/icons)
set(VELDRA_SHELL_FONTS
    ${VELDRA_LATO_DIR}/Lato-Regular.ttf ${VELDRA_LATO_DIR}/Lato-Medium.ttf ${VELDRA_LATO_DIR}/Lato-Semibold.ttf
    ${VELDRA_LATO_DIR}/Lato-Bold.ttf
    ${VELDRA_PLAYFAIR_DIR}/400Regular/PlayfairDisplay_400Regular.ttf
    ${VELDRA_PLAYFAIR_DIR}/600SemiBold/PlayfairDisplay_600SemiBold.ttf
    ${VELDRA_PLAYFAIR_DIR}/700Bold/PlayfairDisplay_700Bold.ttf)

set(VELDRA_SHELL_ASSETS_MISSING "")
foreach(file ${VELDRA_SHELL_FONTS} ${VELDRA_ICONS_DIR}/filled/star.svg ${VELDRA_NPM_DIR}/@tabler/icons/LICENSE)
  if(NOT EXISTS ${file})
    list(APPEND VELDRA_SHELL_ASSETS_MISSING ${file})
  endif()
endforeach()
foreach(icon ${VELDRA_ICONS})
  if(NOT EXISTS ${VELDRA_ICONS_DIR}/outline/${icon}.svg)
    list(APPEND VELDRA_SHELL_ASSETS_MISSING ${VELDRA_ICONS_DIR}/outline/${icon}.svg)
  endif()
endforeach()

set(VELDRA_SHELL_ASSETS_HINT
    "Run `bash scripts/install-deps.sh` (it installs fonts-lato and fetches the pinned npm packages into "
    "build-deps/npm), or set VELDRA_LATO_DIR / VELDRA_NPM_DIR.")
if(VELDRA_SHELL_ASSETS_MISSING)
  list(GET VELDRA_SHELL_ASSETS_MISSING 0 first_missing)
  message(WARNING "Missing bundled asset ${first_missing}: the libraries build, the programs that show the shell "
                  "do not. " ${VELDRA_SHELL_ASSETS_HINT})
  # Building a program that needs them stops here, with the same words.
  add_custom_target(veldra_shell_assets_missing
    COMMAND ${CMAKE_COMMAND} -E echo "Missing bundled asset ${first_missing}. " ${VELDRA_SHELL_ASSETS_HINT}
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
else()
  # Copied into one folder so that the resource paths are short and stable.
  set(stage ${CMAKE_BINARY_DIR}/shell_assets)
  set(VELDRA_SHELL_RESOURCES "")
  foreach(font ${VELDRA_SHELL_FONTS})
    get_filename_component(name ${font} NAME)
    configure_file(${font} ${stage}/fonts/${name} COPYONLY)
    list(APPEND VELDRA_SHELL_RESOURCES ${stage}/fonts/${name})
  endforeach()
  configure_file(${CMAKE_SOURCE_DIR}/assets/fonts/OFL.txt ${stage}/fonts/OFL.txt COPYONLY)
  list(APPEND VELDRA_SHELL_RESOURCES ${stage}/fonts/OFL.txt)
  foreach(icon ${VELDRA_ICONS})
    configure_file(${VELDRA_ICONS_DIR}/outline/${icon}.svg ${stage}/icons/${icon}.svg COPYONLY)
    list(APPEND VELDRA_SHELL_RESOURCES ${stage}/icons/${icon}.svg)
  endforeach()
  configure_file(${VELDRA_ICONS_DIR}/filled/star.svg ${stage}/icons/star-filled.svg COPYONLY)
  list(APPEND VELDRA_SHELL_RESOURCES ${stage}/icons/star-filled.svg)
  # The person page's filled icons.
  foreach(icon heart current-location)
    configure_file(${VELDRA_ICONS_DIR}/filled/${icon}.svg ${stage}/icons/${icon}-filled.svg COPYONLY)
    list(APPEND VELDRA_SHELL_RESOURCES ${stage}/icons/${icon}-filled.svg)
  endforeach()
  configure_file(${VELDRA_NPM_DIR}/@tabler/icons/LICENSE ${stage}/icons/LICENSE COPYONLY)
  list(APPEND VELDRA_SHELL_RESOURCES ${stage}/icons/LICENSE)
  configure_file(${CMAKE_SOURCE_DIR}/assets/branding/veldra_logo.png ${stage}/assets/branding/veldra_logo.png
                 COPYONLY)
  list(APPEND VELDRA_SHELL_RESOURCES ${stage}/assets/branding/veldra_logo.png)
  # The launch splash's pictures (drawn by scripts/make_splash_art.py).
  set(splash_pictures tree wordmark)
  foreach(i RANGE 10)
    list(APPEND splash_pictures leaf_${i})
  endforeach()
  foreach(i RANGE 6)
    list(APPEND splash_pictures node_${i})
  endforeach()
  foreach(picture ${splash_pictures})
    configure_file(${CMAKE_SOURCE_DIR}/assets/branding/splash/${picture}.png
                   ${stage}/assets/branding/splash/${picture}.png COPYONLY)
    list(APPEND VELDRA_SHELL_RESOURCES ${stage}/assets/branding/splash/${picture}.png)
  endforeach()
  set(VELDRA_SHELL_ASSETS_STAGE ${stage})
endif()

# The wall chart's painted oaks, drawn by tools/draw_oak_artwork and kept in
# the checkout, so they need nothing fetched. Their resource paths are the
# artworks' asset paths (":/assets/charts/...").
set(VELDRA_CHART_ARTWORKS ${CMAKE_SOURCE_DIR}/assets/charts/oak-pedigree.png
    ${CMAKE_SOURCE_DIR}/assets/charts/oak-pedigree-bare.png)

# Bundles the chart artworks into `target`: the report engine's tests need
# them without the rest of the shell.
function(veldra_use_chart_artworks target)
  qt_add_resources(${target} veldra_chart_artworks PREFIX "/" BASE ${CMAKE_SOURCE_DIR}
                   FILES ${VELDRA_CHART_ARTWORKS})
endfunction()

# Bundles the assets into the program `target`.
function(veldra_use_shell_assets target)
  if(VELDRA_SHELL_ASSETS_MISSING)
    add_dependencies(${target} veldra_shell_assets_missing)
  else()
    qt_add_resources(${target} veldra_shell_assets PREFIX "/" BASE ${VELDRA_SHELL_ASSETS_STAGE}
                     FILES ${VELDRA_SHELL_RESOURCES})
  endif()
  veldra_use_chart_artworks(${target})
endfunction()
