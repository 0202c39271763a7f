# The include rule of the house plan: each folder includes only its own layer and the layers
# above it (platform, engine core, graphics, driver, runtime, tool kits, game; the v5 libraries
# only the platform and the v5 layers above them; the tools anything but tests). Run as
#   cmake -DSOURCE_DIR=<tree> -P check_layers.cmake
# Every quoted include that names a top-level folder is checked; an include of a bare name is
# the file's own folder. Fails listing each include that reaches a layer not allowed.

cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: SOURCE_DIR is not set")
endif()

# The layers by folder: a path belongs to the one it starts with, closing slash included.
set(layers
  platform
  engine/core engine/graphics engine/driver engine/runtime engine/toolkits
  game
  v5/core v5/usex v5/image v5/use
  tools tests bench fuzz)

set(engine_chain platform engine/core engine/graphics engine/driver engine/runtime
    engine/toolkits game)
set(v5_chain platform v5/core v5/usex v5/image v5/use)

# What each checked layer may include (tests, bench and fuzz are not checked).
set(allowed_platform platform)
set(allowed_engine/core platform engine/core)
set(allowed_engine/graphics platform engine/core engine/graphics)
set(allowed_engine/driver platform engine/core engine/graphics engine/driver)
set(allowed_engine/runtime platform engine/core engine/graphics engine/driver engine/runtime)
set(allowed_engine/toolkits ${allowed_engine/runtime} engine/toolkits)
set(allowed_game ${engine_chain})
set(allowed_v5/core platform v5/core)
set(allowed_v5/usex platform v5/core v5/usex)
set(allowed_v5/image platform v5/core v5/usex v5/image)
set(allowed_v5/use ${v5_chain})
set(allowed_tools ${engine_chain} v5/core v5/usex v5/image v5/use tools)
# Wings: sub-folders of one layer, each a subsystem of its own. A wing includes its own files,
# the wings named for it here and the layers above; the layer's top files (the runtime's
# skeleton) include every wing, and no wing includes them. A wing not named here includes no
# other wing.
set(winged engine/runtime engine/toolkits game)
set(wings_engine/runtime_objects collision)
set(wings_engine/runtime_world objects collision)
set(wings_engine/runtime_anim objects collision)
set(wings_engine/toolkits_menu effects text)
set(wings_engine/toolkits_text effects)
set(wings_engine/toolkits_effects text)
# The shell calls the race through its declared entry points, the race the shell's services.
set(wings_game_shell race)
set(wings_game_race shell)

set(checked platform engine/core engine/graphics engine/driver engine/runtime engine/toolkits
    game v5/core v5/usex v5/image v5/use tools)

# The wing of a path inside a winged layer: its first folder below the layer ("" for the
# layer's top files).
function(wing_of path layer out)
  string(LENGTH "${layer}/" n)
  string(SUBSTRING "${path}" ${n} -1 rest)
  string(FIND "${rest}" "/" slash)
  if(slash LESS 0)
    set(${out} "" PARENT_SCOPE)
  else()
    string(SUBSTRING "${rest}" 0 ${slash} wing)
    set(${out} "${wing}" PARENT_SCOPE)
  endif()
endfunction()

# The layer of a path below the tree ("" for none).
function(layer_of path out)
  set(found "")
  foreach(l ${layers})
    string(LENGTH "${l}/" n)
    string(SUBSTRING "${path}" 0 ${n} head)
    if(head STREQUAL "${l}/")
      set(found ${l})
      break()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(faults "")
set(files 0)
foreach(top ${checked})
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${top})
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${top}/*.h ${SOURCE_DIR}/${top}/*.hpp ${SOURCE_DIR}/${top}/*.c
       ${SOURCE_DIR}/${top}/*.cc ${SOURCE_DIR}/${top}/*.cpp)
  foreach(source ${sources})
    layer_of("${source}" own)
    if(NOT own STREQUAL top)
      continue()  # a folder of a more specific layer is checked on its own
    endif()
    math(EXPR files "${files} + 1")
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" target "${line}")
      layer_of("${target}" theirs)
      if(theirs STREQUAL "")
        continue()
      endif()
      list(FIND allowed_${own} ${theirs} at)
      if(at LESS 0)
        list(APPEND faults "${source}: includes \"${target}\" (${own} may not use ${theirs})")
      elseif(theirs STREQUAL own AND own IN_LIST winged)
        wing_of("${source}" ${own} from)
        wing_of("${target}" ${own} to)
        if(NOT from STREQUAL "" AND NOT from STREQUAL to)
          if(to STREQUAL "")
            list(APPEND faults "${source}: includes \"${target}\" (a wing of ${own} may not use its top)")
          elseif(NOT to IN_LIST wings_${own}_${from})
            list(APPEND faults "${source}: includes \"${target}\" (wing ${own}/${from} may not use ${to})")
          endif()
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "check_layers: ${count} include(s) across layers:\n  ${text}")
endif()
message(STATUS "check_layers: ${files} files keep to their layers")
