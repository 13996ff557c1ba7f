# SPDX-License-Identifier: MIT
# The release: its version is project(VERSION) alone; CHANGELOG.md records
# each release under a heading "## [VERSION] - YYYY-MM-DD", newest first. The
# newest entry must be this version: its date is the release date that the
# manual pages and the Debian change log carry, so that a build makes the
# same files on any day.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md zempral_release_heading
     REGEX "^## \\[[^]]+\\] - [0-9]+-[0-9]+-[0-9]+$" LIMIT_COUNT 1)
if(NOT zempral_release_heading MATCHES "^## \\[(.+)\\] - ([0-9]+)-([0-9]+)-([0-9]+)$"
   OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest entry is not release ${PROJECT_VERSION}")
endif()
set(ZEMPRAL_RELEASE_DATE "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}")
set(zempral_day_text ${CMAKE_MATCH_4})

# The same date as RFC 5322 gives it ("Sat, 02 Jan 2027"), for the Debian
# change log; the weekday by Sakamoto's method.
set(ZEMPRAL_RELEASE_YEAR ${CMAKE_MATCH_2})
math(EXPR zempral_year "${CMAKE_MATCH_2}")
math(EXPR zempral_month "${CMAKE_MATCH_3}")
math(EXPR zempral_day "${CMAKE_MATCH_4}")
set(zempral_month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
math(EXPR zempral_index "${zempral_month} - 1")
list(GET zempral_month_offsets ${zempral_index} zempral_offset)
if(zempral_month LESS 3)
  math(EXPR zempral_year "${zempral_year} - 1")
endif()
math(EXPR zempral_weekday "(${zempral_year} + ${zempral_year} / 4 - ${zempral_year} / 100 \
    + ${zempral_year} / 400 + ${zempral_offset} + ${zempral_day}) % 7")
set(zempral_weekdays Sun Mon Tue Wed Thu Fri Sat)
set(zempral_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET zempral_weekdays ${zempral_weekday} zempral_weekday_name)
list(GET zempral_months ${zempral_index} zempral_month_name)
set(ZEMPRAL_RELEASE_DATE_RFC5322
    "${zempral_weekday_name}, ${zempral_day_text} ${zempral_month_name} ${ZEMPRAL_RELEASE_YEAR}")
