# frozen_string_literal: true

# The flock locks of this host as /proc/locks lists them, so that a test
# waits for a run to block on a lock rather than sleeping.
module Locks
  module_function

  # Whether a process waits for an flock on the file at path.
  def waiter?(path)
    inode = File.stat(path).ino
    File.foreach('/proc/locks').any? { |line| line.match?(/\A\d+: -> FLOCK .* [0-9a-f]+:[0-9a-f]+:#{inode} /) }
  end

  # Waits until the block is true; fails when stop is, or after a bound
  # that only a hung run reaches.
  def wait_until(what, stop: -> { false })
    deadline = Process.clock_gettime(Process::CLOCK_MONOTONIC) + 60
    until yield
      raise "#{what}: it can no longer happen" if stop.call
      raise "#{what}: it did not happen" if Process.clock_gettime(Process::CLOCK_MONOTONIC) > deadline
      sleep 0.01
    end
  end
end
