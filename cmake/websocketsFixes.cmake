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


# On Windows, a connection that ends hands its slot in the table of sockets to the last one, whose socket still signals
# the event of its old slot: the library never serves it again. The moved socket now signals the event of its new slot.
# The server relies on this wherever it uses this library, so a source without the place fails the build.
set(file ${SOURCE}/lib/plat/windows/windows-sockets.c)
file(READ ${file} text)
set(deletion [=[
	struct lws_context_per_thread *pt = &context->pt[(int)wsi->tsi];

	pt->fds_count--;
}]=])
set(reselection [=[
	struct lws_context_per_thread *pt = &context->pt[(int)wsi->tsi];

	pt->fds_count--;
	if ((unsigned int)m < pt->fds_count) {
		long e = LWS_POLLHUP | FD_CONNECT | FD_ACCEPT | FD_CLOSE | FD_WRITE;

		if (pt->fds[m].events & LWS_POLLIN)
			e |= FD_READ;
		WSAEventSelect(pt->fds[m].fd, pt->events[m + 1], e);
	}
}]=])
string(FIND "${text}" "${reselection}" mended)
string(FIND "${text}" "${deletion}" at)
if(mended LESS 0 AND at LESS 0)
    message(FATAL_ERROR "libwebsockets: no place to move a socket's event with its slot")
elseif(mended LESS 0)
    string(REPLACE "${deletion}" "${reselection}" text "${text}")
    file(WRITE ${file} "${text}")
    message(STATUS "libwebsockets: a socket that moves to another slot signals that slot's event")
endif()
