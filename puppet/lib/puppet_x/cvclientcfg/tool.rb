# frozen_string_literal: true

require 'json'
require 'open3'

module PuppetX
  module Cvclientcfg
    # The tool could not be run or gave no answer; the text says why.
    class ToolError < StandardError; end

    # Running the cvclientcfg tool and reading its --json answer.
    module Tool
      # The package that brings the tool (and, by its dependency, the
      # library) on Debian and Red Hat hosts alike.
      PACKAGE = 'cvclientcfg'
      INSTALL_CLASS = 'cvclientcfg::install'
      # Where the tool finds the password pipe: the first descriptor after
      # the standard ones, whatever number the pipe has here.
      SECRET_DESCRIPTOR = 3
      # Where the tool inherits the applied record's lock, so that the lock
      # is held for as long as the tool lives, also when the agent is killed.
      LOCK_DESCRIPTOR = 4

      # What the tool answered.
      Answer = Struct.new(:exit_status, :json, :errors)

      module_function

      # The tool's path: a path as given, else the name looked up on PATH.
      def locate(executable)
        install = "install the package #{PACKAGE} (the class #{INSTALL_CLASS} does)"
        if executable.include?('/')
          return executable if File.file?(executable) && File.executable?(executable)
          raise ToolError, "the cvclientcfg tool #{executable} is no executable file: #{install}"
        end
        found = ENV.fetch('PATH', '').split(File::PATH_SEPARATOR).map { |folder| File.join(folder, executable) }
                   .find { |candidate| File.file?(candidate) && File.executable?(candidate) }
        raise ToolError, "the cvclientcfg tool (#{executable}) is not on this host's PATH: #{install}" unless found
        found
      end

      # Runs the tool with --json and the arguments; input (bytes) goes to its
      # standard input. A secret (bytes) reaches it through a pipe of its own
      # (--password-file /dev/fd/3): never an argument, the environment or a
      # file, and not through Puppet's execute, which logs the command and
      # feeds standard input only from a file. A lock (an open File) is
      # inherited as descriptor 4.
      def run(executable, arguments, input, secret: nil, lock: nil)
        command = [executable, '--json', *arguments]
        # Ruby opens its descriptors close-on-exec, but not those the agent
        # itself inherited: the tool gets none of them but the lock.
        options = { close_others: true }
        options[LOCK_DESCRIPTOR] = lock if lock
        reader = writer = nil
        if secret
          reader, writer = IO.pipe
          command += ['--password-file', "/dev/fd/#{SECRET_DESCRIPTOR}"]
          # The child gets the pipe as descriptor 3, whatever number it has here.
          options[SECRET_DESCRIPTOR] = reader
        end
        out, errors, status = communicate(command, options, input, reader, writer && [writer, secret])
        Answer.new(status.exitstatus, parse(out, status, errors), errors)
      rescue SystemCallError => e
        raise ToolError, "cannot run #{executable}: #{e.message.sub(/ - .*\z/, '')}"
      ensure
        [reader, writer].each { |pipe| pipe.close if pipe && !pipe.closed? }
      end

      # Whether the tool takes --utf-8, as its help tells: a tool without it
      # is older than this module.
      def utf8?(executable)
        help, = Open3.capture2e(executable, '--help', close_others: true)
        help.include?('--utf-8')
      rescue SystemCallError
        false
      end

      # Feeds standard input and the password pipe, and drains standard
      # output and error, each on a thread of its own, so that no full pipe
      # can block another.
      def communicate(command, options, input, reader, secret_pipe)
        Open3.popen3(*command, options) do |stdin, stdout, stderr, waiter|
          # Closed here at once, so that the writer gets EPIPE rather than
          # blocking when the tool ends without reading the password.
          reader&.close
          feeders = [Thread.new { feed(stdin, input) }]
          feeders << Thread.new { feed(*secret_pipe) } if secret_pipe
          out = Thread.new { stdout.binmode.read }
          errors = Thread.new { stderr.read.force_encoding(Encoding::UTF_8).scrub }
          feeders.each(&:join)
          [out.value, errors.value, waiter.value]
        end
      end

      def feed(pipe, data)
        pipe.binmode
        pipe.write(data)
      rescue Errno::EPIPE
        nil # the tool stopped before reading it all; its exit status says why
      ensure
        pipe.close
      end

      def parse(out, status, errors)
        answer = JSON.parse(out.force_encoding(Encoding::UTF_8))
        raise JSON::ParserError, 'not an object' unless answer.is_a?(Hash)
        answer
      rescue JSON::ParserError, EncodingError
        last = errors.strip.lines.last
        raise ToolError, "cvclientcfg gave no JSON answer (#{status.exitstatus.nil? ? status : "exit status #{status.exitstatus}"})" \
                         "#{last ? ": #{last.strip}" : ''}"
      end
    end
  end
end
