# frozen_string_literal: true

require_relative 'applied_record'
require_relative 'declaration'
require_relative 'secret'
require_relative 'statuses'
require_relative 'tool'

module PuppetX
  module Cvclientcfg
    # The resource fails; the text says why, and shows no password.
    class Failure < StandardError; end

    # One evaluation of a cvclientcfg_declaration resource. The survey asks
    # the tool what the declaration does (check, which configures nothing)
    # and compares that effective declaration and the password with what the
    # applied record says was applied last; apply configures and records.
    class Evaluation
      Settings = Struct.new(:declaration, :password, :password_file, :applied_file, :executable,
                            :allowed_statuses, :strict, :force, :reapply, :noop, keyword_init: true)
      # The tool's verdicts on a record that is the password, exactly or
      # typed wrongly.
      PASSWORD_VERDICTS = ['exact', 'mistyped'].freeze

      # log receives warning(text).
      def initialize(settings, log)
        @settings = settings
        @log = log
      end

      # The explanations: what was applied last (nil: nothing) and what the
      # declaration does now.
      attr_reader :applied, :effective

      # Takes the lock (shared for --noop), reads the record, removes what a
      # run that died left, and asks the tool what the declaration does. The
      # lock is kept for apply when the declaration is to be configured, and
      # released otherwise.
      def survey
        @executable = Tool.locate(@settings.executable)
        @record = AppliedRecord.open(@settings.applied_file, preview: @settings.noop)
        keep = false
        begin
          record = @record.read
          @record.remove_leftovers unless @settings.noop
          @password = @settings.password_file ? file_password : @settings.password && Secret.from_text(@settings.password)
          answer = check
          @effective = answer.json['explanation']
          @applied = record && record['declaration']
          @password_same = !record.nil? && Secret.matches?(record['password'], @password)
          @unchanged = !@settings.reapply && !record.nil? && @applied == @effective && @password_same
          # A run that configures nothing (in sync, or noop) answers with the
          # check's status, as the collection does; with force, a failed
          # pre-check is what the configure would go past, and fails nothing.
          fail_unless_allowed('check', answer.json) if (@unchanged || @settings.noop) && !@settings.force
          keep = !@unchanged && !@settings.noop
        ensure
          @record.close unless keep
        end
      rescue ToolError, AppliedFileError => e
        raise Failure, e.message
      end

      def unchanged?
        @unchanged
      end

      # A password is given and is not the one applied.
      def password_new?
        !@password.nil? && !@password_same
      end

      # Configures, and records what was configured, under the lock that the
      # survey took. The record goes before the configure starts, so that a
      # configure whose status is not allowed, that gave no answer or that
      # was cut short (the agent killed) is never taken for applied; the tool
      # inherits the lock, so that no run starts while it configures.
      def apply
        @record.remove
        answer = run('configure', lock: @record.lock)
        fail_unless_allowed('configure', answer.json)
        @record.write(answer.json['explanation'], Secret.hash_entry(@password))
      rescue ToolError, AppliedFileError => e
        raise Failure, e.message
      ensure
        @record.close
      end

      # An explanation's records, one a line, as the tool's --explain shows
      # them: the password and the values not shown as ***.
      def self.lines(explanation)
        explanation.map do |entry|
          next "record: #{entry}" unless entry.is_a?(Hash)
          shown = entry['shown']
          record = shown.nil? ? '(not shown)' : "#{shown}=#{entry['value'].nil? ? '***' : entry['value']}"
          "record #{entry['position']}: #{record}: #{entry['does']}"
        end
      end

      private

      # The tool reads password_file itself; it is read here too, only to be
      # compared with the record's hash, and refused unless it is UTF-8, as
      # every input of the tool is.
      def file_password
        path = @settings.password_file
        text = File.open(path, File::RDONLY | File::NONBLOCK) do |file|
          raise Failure, "password_file #{path} is no regular file" unless file.stat.file?
          file.read(Secret::MAXIMUM_BYTES + 3)
        end
        bytes = Secret.from_text(text || '')
        problem = Secret.problem(bytes)
        raise Failure, "password_file #{path}: #{problem}" if problem
        raise Failure, "password_file #{path} is no valid UTF-8 (its bytes are not shown)" unless bytes.dup.force_encoding(Encoding::UTF_8).valid_encoding?
        bytes
      rescue SystemCallError => e
        raise Failure, "cannot read password_file #{path}: #{e.message.sub(/ @ [^-]* - .*\z/, '')}"
      end

      def check
        answer = run('check')
        refuse_password_records(answer.json['explanation'])
        report_warnings(answer.json)
        answer
      end

      # The tool says which records are the password, exactly or typed
      # wrongly; the one it adds itself from the password given apart comes
      # last. Any other fails the resource, named by its position only.
      def refuse_password_records(explanation)
        records = @password ? explanation[0...-1] : explanation
        found = records.find { |entry| entry.is_a?(Hash) && PASSWORD_VERDICTS.include?(entry['password']) }
        return unless found
        raise Failure, "record #{found['position']} of the declaration holds a password: " \
                       "give it with password or password_file, never in the declaration (#{Declaration::PASSWORD_KEY})"
      end

      # Every input is UTF-8, whatever the host's encoding: the tool converts
      # it, or refuses it with a line that says why.
      def run(command, lock: nil)
        options, text = Declaration.tool_input(@settings.declaration)
        arguments = ['--utf-8', command]
        arguments << '--strict' if @settings.strict
        arguments << '--force' if @settings.force
        arguments += options
        arguments += ['--password-file', @settings.password_file] if @settings.password_file
        secret = @settings.password&.b
        answer = Tool.run(@executable, arguments, text.b, secret: secret, lock: lock)
        ran!(command, answer)
        answer
      end

      # The library ran and the tool explained the declaration; else the tool
      # refused (exit statuses 2 to 6: usage, input, output, --strict,
      # memory) and its error says why. Only a tool that has no --utf-8 is
      # older than this module.
      def ran!(command, answer)
        json = answer.json
        unless [0, 1].include?(answer.exit_status) && json['status'].is_a?(Integer)
          if answer.exit_status == 2 && !Tool.utf8?(@executable)
            raise Failure, "the cvclientcfg tool #{@executable} has no option --utf-8: the package #{Tool::PACKAGE} is older than this module"
          end
          raise Failure, "cvclientcfg #{command}: #{shown(json['error'] || 'the library did not run')}"
        end
        return if json['explanation'].is_a?(Array)
        raise Failure, "cvclientcfg #{command} explained no declaration"
      end

      def fail_unless_allowed(command, json)
        return if Statuses.allowed?(json['status'], json['status_name'], @settings.allowed_statuses)
        messages = shown_lines(Array(json['messages']), json).map { |line| shown(line.to_s) }
        raise Failure, "cvclientcfg #{command} gave status #{json['status']} (#{json['status_name']}), which is not allowed" \
                       "#{messages.empty? ? '' : ": #{messages.join('; ')}"}"
      end

      # As many lines as the tool's shown_warnings_limit says, all where it
      # says nothing.
      def shown_lines(lines, json)
        limit = json['shown_warnings_limit']
        limit.is_a?(Integer) && limit >= 0 ? lines.first(limit) : lines
      end

      def report_warnings(json)
        warnings = Array(json['warnings'])
        shown = shown_lines(warnings, json)
        shown.each do |warning|
          position = warning['position'].to_i
          key = warning['shown'].to_s
          @log.warning("#{position.zero? ? 'the input' : "record #{position}"}#{key.empty? ? '' : " (#{key})"}: #{warning['kind']}")
        end
        return if warnings.size <= shown.size
        @log.warning("... and #{warnings.size - shown.size} more warnings")
      end

      # A text of the tool or the library as one line, control characters
      # escaped.
      def shown(text)
        text.gsub(/[[:cntrl:]]/) { |character| format('\\x%02X', character.ord) }
      end
    end
  end
end
