# The mail and update engines of arcavel_net: HTTPS through libcurl, digests, HMAC and TLS through
# OpenSSL.
target_link_libraries(arcavel_net PUBLIC CURL::libcurl Qt6::Core)
