# The release's date in the forms its documents need, from the one date set
# beside the project's version (OSTRID_RELEASE_DATE, YYYY-MM-DD):
#   OSTRID_RELEASE_MONTH    "December 2026"                    man pages
#   OSTRID_RELEASE_RFC2822  "Tue, 15 Dec 2026 12:00:00 +0000"  Debian changelog
#   OSTRID_RELEASE_EPOCH    seconds since 1970, noon UTC       help2man (SOURCE_DATE_EPOCH)
# A build on another day writes the same documents.
if(NOT OSTRID_RELEASE_DATE MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  message(FATAL_ERROR "OSTRID_RELEASE_DATE must be YYYY-MM-DD, got '${OSTRID_RELEASE_DATE}'")
endif()
set(ostrid_year "${CMAKE_MATCH_1}")
set(ostrid_month "${CMAKE_MATCH_2}")
set(ostrid_day_text "${CMAKE_MATCH_3}")
# Without leading zeros, which math() would read as octal.
string(REGEX REPLACE "^0" "" ostrid_month "${ostrid_month}")
string(REGEX REPLACE "^0" "" ostrid_day "${ostrid_day_text}")
if(ostrid_month LESS 1 OR ostrid_month GREATER 12 OR ostrid_day LESS 1 OR ostrid_day GREATER 31)
  message(FATAL_ERROR "OSTRID_RELEASE_DATE is no date: '${OSTRID_RELEASE_DATE}'")
endif()

# Days since 1970-01-01 in the proleptic Gregorian calendar, counting years
# from March so that the leap day comes last.
if(ostrid_month LESS_EQUAL 2)
  math(EXPR ostrid_y "${ostrid_year} - 1")
  math(EXPR ostrid_m "${ostrid_month} + 9")
else()
  set(ostrid_y ${ostrid_year})
  math(EXPR ostrid_m "${ostrid_month} - 3")
endif()
math(EXPR ostrid_era "${ostrid_y} / 400")
math(EXPR ostrid_yoe "${ostrid_y} - ${ostrid_era} * 400")
math(EXPR ostrid_doy "(153 * ${ostrid_m} + 2) / 5 + ${ostrid_day} - 1")
math(EXPR ostrid_doe "${ostrid_yoe} * 365 + ${ostrid_yoe} / 4 - ${ostrid_yoe} / 100 + ${ostrid_doy}")
math(EXPR ostrid_days "${ostrid_era} * 146097 + ${ostrid_doe} - 719468")
math(EXPR OSTRID_RELEASE_EPOCH "${ostrid_days} * 86400 + 12 * 3600")

# 1970-01-01 was a Thursday.
set(ostrid_weekdays Thu Fri Sat Sun Mon Tue Wed)
math(EXPR ostrid_weekday "${ostrid_days} % 7")
list(GET ostrid_weekdays ${ostrid_weekday} ostrid_weekday)
set(ostrid_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(ostrid_month_names January February March April May June July August September October November December)
math(EXPR ostrid_month_index "${ostrid_month} - 1")
list(GET ostrid_months ${ostrid_month_index} ostrid_month_short)
list(GET ostrid_month_names ${ostrid_month_index} ostrid_month_name)

set(OSTRID_RELEASE_MONTH "${ostrid_month_name} ${ostrid_year}")
set(OSTRID_RELEASE_RFC2822 "${ostrid_weekday}, ${ostrid_day_text} ${ostrid_month_short} ${ostrid_year} 12:00:00 +0000")
