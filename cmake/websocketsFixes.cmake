# Mends a fault in the libwebsockets source at SOURCE; a source that has the mend already is left alone. It is what
# Debian's security update mends, for a release whose update cannot be fetched: a rejected upgrade of an unknown
# kind went on as an upgrade, after the connection's headers were freed.
set(file ${SOURCE}/lib/roles/http/server/server.c)
file(READ ${file} text)
set(rejection [=[
				if (lws_return_http_status(wsi,
						HTTP_STATUS_FORBIDDEN, NULL) ||
				    lws_http_transaction_completed(wsi))
					goto bail_nuke_ah;
			}]=])
string(REPLACE "\n\t\t\t}" "\n\n\t\t\t\treturn 0;\n\t\t\t}" mended "${rejection}")
string(FIND "${text}" "${rejection}" at)
if(at GREATER_EQUAL 0)
    string(REPLACE "${rejection}" "${mended}" text "${text}")
    file(WRITE ${file} "${text}")
    message(STATUS "libwebsockets: an unknown upgrade now ends with its rejection")
endif()

