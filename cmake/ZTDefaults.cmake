# Defaults of the configuration values (pass phrases, keys, hosts). The repository carries only
# placeholders; a deployment sets its own values at configure time.
set(ZT_DEFAULT_FINISH_PAGE_PASS_PHRASE "00000000-0000-0000-0000-00000000000A" CACHE STRING
    "Default pass phrase shared with the finish-page service (GUID form)")
set(ZT_DEFAULT_GZIP_MAX_OUTPUT "268435456" CACHE STRING
    "Default cap, in bytes, on the output of one gzip decompression")
set(ZT_DEFAULT_ENCRYPTION_PASS_PHRASE "00000000-0000-0000-0000-00000000000B" CACHE STRING
    "Default RC4 pass phrase of encrypted scripts and data files (GUID form)")
set(ZT_DEFAULT_ERROR_REPORT_PASS_PHRASE "00000000-0000-0000-0000-00000000000C" CACHE STRING
    "Default pass phrase shared with the error-report service (GUID form)")
set(ZT_DEFAULT_DATA_SERVICE_PASS_PHRASE "00000000-0000-0000-0000-00000000000D" CACHE STRING
    "Default pass phrase shared with the data service (GUID form)")
set(ZT_DEFAULT_SCRIPT_DOWNLOAD_PASS_PHRASE "00000000-0000-0000-0000-00000000000E" CACHE STRING
    "Default pass phrase shared with the script-download service (GUID form)")
set(ZT_DEFAULT_LAB_SERVICE_HOST "" CACHE STRING "Default host of the maker's lab service")
set(ZT_DEFAULT_SERVICE_DOMAINS "" CACHE STRING "Default service domains of the maker, comma-separated")
set(ZT_DEFAULT_LAB_SERVICE_API_KEY "" CACHE STRING "Default API key of the lab service host")
set(ZT_DEFAULT_SERVICE_API_KEY "" CACHE STRING "Default API key of the other service hosts")
configure_file(${CMAKE_CURRENT_LIST_DIR}/ZTDefaults.cpp.in ${CMAKE_BINARY_DIR}/generated/ZTDefaults.cpp @ONLY)
