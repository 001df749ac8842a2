cmake_minimum_required(VERSION 3.25)
# Installs BUILD_DIR below TREE (as a package would, DESTDIR-style under /usr) and checks what
# a desktop and man read from it:
#  - the desktop entry and the AppStream metadata pass desktop-file-validate and
#    appstreamcli validate-tree (--strict, no network);
#  - the entry's program, icon and the metadata's launchable are installed, the icon in every
#    hicolor size made;
#  - each MIME type of the entry is one the system knows;
#  - the manual pages render without a single warning (as lintian reads them).
set(app_id org.example.quillane)
file(REMOVE_RECURSE ${TREE})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${TREE}
                        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed:\n${out}")
endif()
set(root ${TREE}/usr)
set(share ${root}/${DATADIR})
set(entry ${share}/applications/${app_id}.desktop)
set(metainfo ${share}/metainfo/${app_id}.metainfo.xml)
set(failures "")

foreach(file ${entry} ${metainfo} ${share}/icons/hicolor/scalable/apps/${app_id}.svg
             ${root}/${MANDIR}/man1/quillane-cut.1.gz ${root}/${MANDIR}/man1/Corvella.1.gz)
  if(NOT EXISTS ${file})
    string(APPEND failures "not installed: ${file}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()

execute_process(COMMAND desktop-file-validate ${entry}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR out MATCHES "error|warning")
  string(APPEND failures "desktop-file-validate (${rc}):\n${out}\n")
endif()
execute_process(COMMAND appstreamcli validate-tree --no-net --strict ${TREE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  string(APPEND failures "appstreamcli validate-tree (${rc}):\n${out}\n")
endif()
execute_process(COMMAND appstreamcli validate --no-net --strict ${metainfo}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  string(APPEND failures "appstreamcli validate (${rc}):\n${out}\n")
endif()

# What the entry names must be there.
file(STRINGS ${entry} exec_line REGEX "^Exec=")
file(STRINGS ${entry} icon_line REGEX "^Icon=")
file(STRINGS ${entry} mime_line REGEX "^MimeType=")
string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" program "${exec_line}")
string(REGEX REPLACE "^Icon=" "" icon "${icon_line}")
if(NOT EXISTS ${root}/${BINDIR}/${program})
  string(APPEND failures "the entry runs ${program}, which is not installed\n")
endif()
if(NOT exec_line MATCHES " %[fFuU]$")
  string(APPEND failures "the entry does not pass the file to open: ${exec_line}\n")
endif()
file(GLOB icon_files ${share}/icons/hicolor/*/apps/${icon}.*)
if(NOT icon_files)
  string(APPEND failures "the entry's icon ${icon} is not installed\n")
endif()
file(GLOB renders ${BUILD_DIR}/packaging/desktop/icons/*/${app_id}.png)
foreach(render ${renders})
  get_filename_component(size_dir ${render} DIRECTORY)
  get_filename_component(size ${size_dir} NAME)
  if(NOT EXISTS ${share}/icons/hicolor/${size}/apps/${app_id}.png)
    string(APPEND failures "the ${size} icon is not installed\n")
  endif()
endforeach()
file(READ ${metainfo} metainfo_text)
if(NOT metainfo_text MATCHES "<launchable type=\"desktop-id\">${app_id}.desktop</launchable>")
  string(APPEND failures "the metadata does not launch ${app_id}.desktop\n")
endif()

# Every MIME type must be one the system's database has (a misspelt type matches no file).
if(EXISTS /usr/share/mime/types)
  file(STRINGS /usr/share/mime/types known_types)
  file(STRINGS /usr/share/mime/aliases aliases)
  foreach(alias ${aliases})
    string(REGEX REPLACE " .*" "" alias "${alias}")
    list(APPEND known_types ${alias})
  endforeach()
  string(REGEX REPLACE "^MimeType=" "" types "${mime_line}")
  string(REPLACE "\\;" ";" types "${types}")  # file(STRINGS) keeps a line's ';' escaped
  foreach(type ${types})
    if(type AND NOT type IN_LIST known_types)
      string(APPEND failures "unknown MIME type in the entry: ${type}\n")
    endif()
  endforeach()
else()
  string(APPEND failures "no MIME database (/usr/share/mime/types, from shared-mime-info)\n")
endif()

# The manual pages as lintian renders them: any groff or man warning fails.
foreach(page quillane-cut Corvella)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80
                          man --warnings -E UTF-8 -l -Tutf8 -Z ${root}/${MANDIR}/man1/${page}.1.gz
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE warnings)
  if(NOT rc EQUAL 0 OR warnings)
    string(APPEND failures "manual page ${page} (${rc}):\n${warnings}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
file(REMOVE_RECURSE ${TREE})
