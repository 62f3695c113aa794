# Run by `cmake --install` before anything is installed: notes which of the
# folders the install will put files in do not exist yet, from the prefix
# down, so that the uninstall target removes the folders the install made
# and no other. Given KOLVEX_INSTALL_DIRS (relative to the prefix) and
# KOLVEX_CREATED_DIRS (the file that keeps the notes: its first line names
# the root they are of, DESTDIR and prefix; the rest are the folders).
# Installs into the same root add to the notes; an install anywhere else
# starts them anew, since the way back is only ever the last install's.
# CMake's install_manifest.txt names the files without DESTDIR, so DESTDIR
# is noted too, in KOLVEX_DESTDIR_FILE.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(created)
if(EXISTS "${KOLVEX_CREATED_DIRS}")
  file(STRINGS "${KOLVEX_CREATED_DIRS}" notes)
  list(POP_FRONT notes noted_root)
  if(noted_root STREQUAL "root ${root}")
    set(created ${notes})
  endif()
endif()
foreach(relative IN LISTS KOLVEX_INSTALL_DIRS)
  set(dir "${root}/${relative}")
  cmake_path(NORMAL_PATH dir)
  string(REGEX REPLACE "/+$" "" dir "${dir}")
  # The folder and each one above it, up to the first that exists.
  while(NOT dir STREQUAL "" AND NOT EXISTS "${dir}")
    list(APPEND created "${dir}")
    cmake_path(GET dir PARENT_PATH parent)
    if(parent STREQUAL dir)
      break()
    endif()
    set(dir "${parent}")
  endwhile()
endforeach()
list(REMOVE_DUPLICATES created)
list(PREPEND created "root ${root}")
list(JOIN created "\n" text)
file(WRITE "${KOLVEX_CREATED_DIRS}" "${text}\n")
file(WRITE "${KOLVEX_DESTDIR_FILE}" "$ENV{DESTDIR}")
