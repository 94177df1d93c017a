# libgsm (GSM 06.10), which ships no pkg-config file: the imported target Gsm::gsm.
find_path(GSM_INCLUDE_DIR gsm.h PATH_SUFFIXES gsm)
find_library(GSM_LIBRARY gsm)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Gsm REQUIRED_VARS GSM_LIBRARY GSM_INCLUDE_DIR)
if(Gsm_FOUND AND NOT TARGET Gsm::gsm)
  add_library(Gsm::gsm UNKNOWN IMPORTED)
  set_target_properties(Gsm::gsm PROPERTIES
    IMPORTED_LOCATION ${GSM_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${GSM_INCLUDE_DIR})
endif()
