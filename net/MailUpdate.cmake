# The mail and update engines of arcavel_net: HTTPS through libcurl, digests, HMAC and TLS through
# OpenSSL. libcurl is loaded when the first transfer starts, so only its headers are used here.
target_include_directories(arcavel_net PRIVATE $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(arcavel_net PUBLIC Qt6::Core ${CMAKE_DL_LIBS})
