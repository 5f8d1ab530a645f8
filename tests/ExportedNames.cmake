# The library's exports, as every check of a built library expects them: the
# fourteen commands of OstridProgrammer.h and the functions of ostrid.h.
set(ostrid_exported_commands
  CloseDevice Mode_1 Mode_10 Mode_2 Mode_3 Mode_4 Mode_5 Mode_6 Mode_7 Mode_8 Mode_9
  OpenDevice Read128 RelayOnOff)
set(ostrid_exported_api
  ostrid_close ostrid_encode_mode ostrid_encode_sequence ostrid_floor_ms ostrid_last_command
  ostrid_last_error ostrid_list ostrid_list_free ostrid_mode ostrid_monitor_close
  ostrid_monitor_handle ostrid_monitor_next ostrid_monitor_open ostrid_on_command_start ostrid_open
  ostrid_read ostrid_relay ostrid_sequence ostrid_sequence_load ostrid_sequence_save
  ostrid_status_text ostrid_timer_about ostrid_version)
set(ostrid_exported_names ${ostrid_exported_commands} ${ostrid_exported_api})
