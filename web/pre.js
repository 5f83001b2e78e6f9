// Runs inside the module before the builder starts.
// /proc/self/fd/N opens the file that descriptor N has open, as on Linux:
// the builder's checksum confirmation reads the pack back that way before
// the pack has its name. Emscripten's own entry there is no link to follow.
Module['preRun'] = [].concat(Module['preRun'] || [], function () {
  FS.lookupPath('/proc/self/fd').node.node_ops.lookup = function (parent, name) {
    var stream = FS.getStream(+name);
    if (!stream) throw new FS.ErrnoError(8);  // EBADF
    return stream.node;
  };
});
