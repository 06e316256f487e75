# The version record of a build, taken from the source tree's git history:
#   VX_VERSION      release tag without its "v" ("1.2.0"), with "-<commits>-g<hash>" after it when
#                   HEAD is past the tag; the project version when no release tag is reachable
#   VX_DEB_VERSION  the same as a Debian version ("1.2.0+3.gabc123"), which sorts after the tag
#   VX_VCS_ID       the commit, with "-dirty" when tracked files differ from it
#   VX_BUILD_ID     the BUILD_ID environment variable, else "local"
#   VX_BUILD_TIME   UTC; SOURCE_DATE_EPOCH when set (string(TIMESTAMP) honours it), so that the
#                   same sources and epoch give the same binary
# Run as a script (cmake -DSOURCE_DIR=... -DFALLBACK_VERSION=... -P VxVersion.cmake) it prints the
# record as NAME=value lines.

function(vx_version source_dir fallback_version)
  set(version "${fallback_version}")
  set(vcs_id "unknown")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --match "v[0-9]*" --abbrev=12
                    WORKING_DIRECTORY ${source_dir} OUTPUT_VARIABLE described
                    RESULT_VARIABLE described_rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(described_rc EQUAL 0)
      string(REGEX REPLACE "^v" "" version "${described}")
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD
                    WORKING_DIRECTORY ${source_dir} OUTPUT_VARIABLE head
                    RESULT_VARIABLE head_rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(head_rc EQUAL 0)
      set(vcs_id "${head}")
      # Not diff-index: without a refreshed index a file merely touched would count as changed.
      execute_process(COMMAND ${GIT_EXECUTABLE} status --porcelain --untracked-files=no
                      WORKING_DIRECTORY ${source_dir} OUTPUT_VARIABLE changes ERROR_QUIET)
      if(NOT changes STREQUAL "")
        string(APPEND vcs_id "-dirty")
      endif()
    endif()
  endif()

  # Debian upstream versions may not hold "-" without a revision; "+" sorts after the tag.
  if(version MATCHES "^([^-]+)-([0-9]+)-g([0-9a-f]+)$")
    set(deb_version "${CMAKE_MATCH_1}+${CMAKE_MATCH_2}.g${CMAKE_MATCH_3}")
  else()
    set(deb_version "${version}")
  endif()

  if(DEFINED ENV{BUILD_ID} AND NOT "$ENV{BUILD_ID}" STREQUAL "")
    set(build_id "$ENV{BUILD_ID}")
  else()
    set(build_id "local")
  endif()
  string(TIMESTAMP build_time "%Y-%m-%dT%H:%M:%SZ" UTC)

  set(VX_VERSION "${version}" PARENT_SCOPE)
  set(VX_DEB_VERSION "${deb_version}" PARENT_SCOPE)
  set(VX_VCS_ID "${vcs_id}" PARENT_SCOPE)
  set(VX_BUILD_ID "${build_id}" PARENT_SCOPE)
  set(VX_BUILD_TIME "${build_time}" PARENT_SCOPE)
endfunction()

# A new commit or tag reconfigures the build, so that the record never names an older revision.
function(vx_version_watch_git source_dir)
  find_package(Git QUIET)
  if(NOT GIT_FOUND)
    return()
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir --git-common-dir
                          --symbolic-full-name HEAD
                  WORKING_DIRECTORY ${source_dir} OUTPUT_VARIABLE dirs RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT rc EQUAL 0)
    return()
  endif()
  string(REPLACE "\n" ";" dirs "${dirs}")
  list(GET dirs 0 git_dir)
  list(GET dirs 1 common_dir)
  list(GET dirs 2 head_ref)
  get_filename_component(common_dir "${common_dir}" ABSOLUTE BASE_DIR "${source_dir}")
  foreach(file "${git_dir}/HEAD" "${common_dir}/${head_ref}" "${common_dir}/packed-refs"
               "${common_dir}/refs/tags")
    if(EXISTS "${file}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  vx_version("${SOURCE_DIR}" "${FALLBACK_VERSION}")
  foreach(name VX_VERSION VX_DEB_VERSION VX_VCS_ID VX_BUILD_ID VX_BUILD_TIME)
    message(NOTICE "${name}=${${name}}")
  endforeach()
endif()
