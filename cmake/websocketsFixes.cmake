# Mends two faults in the libwebsockets source at SOURCE. A source that has a mend already is left alone.
#
# What Debian's security update mends, for a release whose update cannot be fetched: a rejected upgrade of an unknown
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

# A server must close the connection on a frame that its client did not mask (RFC 6455, 5.1); the library would take
# it. The server relies on this mend wherever it uses this library, so a source without the place fails the build.
set(file ${SOURCE}/lib/roles/ws/ops-ws.c)
file(READ ${file} text)
set(maskBit "\t\twsi->ws->this_frame_masked = !!(c & 0x80);\n")
set(refusal [=[
		if (!wsi->ws->this_frame_masked) {
			lws_close_reason(wsi, LWS_CLOSE_STATUS_PROTOCOL_ERR,
					 (uint8_t *)"not masked", 10);
			return -1;
		}
]=])
string(FIND "${text}" "${maskBit}${refusal}" mended)
string(FIND "${text}" "${maskBit}" at)
if(mended LESS 0 AND at LESS 0)
    message(FATAL_ERROR "libwebsockets: no place to refuse a frame that its client did not mask")
elseif(mended LESS 0)
    string(REPLACE "${maskBit}" "${maskBit}${refusal}" text "${text}")
    file(WRITE ${file} "${text}")
    message(STATUS "libwebsockets: a frame that its client did not mask now closes the connection")
endif()
