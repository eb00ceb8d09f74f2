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
      # Warnings shown, at most; the rest are counted.
      WARNINGS_SHOWN = 20
      UTF8 = 'UTF-8'

      # log receives warning(text).
      def initialize(settings, log)
        @settings = settings
        @log = log
      end

      # The explanations: what was applied last (nil: nothing) and what the
      # declaration does now.
      attr_reader :applied, :effective

      def survey
        @executable = Tool.locate(@settings.executable)
        @record = AppliedRecord.new(@settings.applied_file)
        record = @record.read
        # A password file's bytes go to the library as they are; a password
        # text is converted to the tool's encoding, which the check tells.
        @password = file_password if @settings.password_file
        answer = check
        @password = Secret.from_text(encoded(@settings.password)) if @settings.password
        @effective = answer.json['explanation']
        @applied = record && record['declaration']
        @password_same = !record.nil? && Secret.matches?(record['password'], @password)
        @unchanged = !@settings.reapply && !record.nil? && @applied == @effective && @password_same
        # A run that configures nothing (in sync, or noop) answers with the
        # check's status, as the collection does; with force, a failed
        # pre-check is what the configure would go past, and fails nothing.
        fail_unless_allowed('check', answer.json) if (@unchanged || @settings.noop) && !@settings.force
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

      # Configures, and records what was configured, under the lock both
      # engines take, from reading the record to writing it. The record goes
      # before the configure starts, so that a configure whose status is not
      # allowed, that gave no answer or that was cut short is never taken for
      # applied: the next run configures again.
      def apply
        @record.locked do
          @record.read
          @record.remove
          answer = run('configure')
          fail_unless_allowed('configure', answer.json)
          @record.write(answer.json['explanation'], Secret.hash_entry(@password))
        end
      rescue ToolError, AppliedFileError => e
        raise Failure, e.message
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
      # compared with the record's hash.
      def file_password
        path = @settings.password_file
        text = File.open(path, File::RDONLY | File::NONBLOCK) do |file|
          raise Failure, "password_file #{path} is no regular file" unless file.stat.file?
          file.read(Secret::MAXIMUM_BYTES + 3)
        end
        bytes = Secret.from_text(text || '')
        problem = Secret.problem(bytes)
        raise Failure, "password_file #{path}: #{problem}" if problem
        bytes
      rescue SystemCallError => e
        raise Failure, "cannot read password_file #{path}: #{e.message.sub(/ @ [^-]* - .*\z/, '')}"
      end

      # The check, in the encoding the tool converts text with: the first
      # run tells it, and only a text beyond ASCII on a host whose encoding
      # is not UTF-8 is checked again, converted.
      def check
        @encoding = UTF8
        answer = run('check')
        reported = answer.json['encoding']
        if reported.is_a?(String) && !utf8?(reported) && !input_ascii?
          @encoding = reported
          answer = run('check')
        end
        report_warnings(answer.json['warnings'])
        answer
      end

      def run(command)
        options, text = Declaration.tool_input(@settings.declaration)
        arguments = [command]
        arguments << '--strict' if @settings.strict
        arguments << '--force' if @settings.force
        arguments += options
        arguments += ['--password-file', @settings.password_file] if @settings.password_file
        secret = @settings.password && encoded(@settings.password)
        answer = Tool.run(@executable, arguments, encoded(text), secret: secret)
        ran!(command, answer)
        answer
      end

      # The library ran and the tool explained the declaration; else the tool
      # refused (exit statuses 2 to 6: usage, input, output, --strict,
      # memory) and its error says why.
      def ran!(command, answer)
        json = answer.json
        unless [0, 1].include?(answer.exit_status) && json['status'].is_a?(Integer)
          raise Failure, "cvclientcfg #{command}: #{shown(json['error'] || 'the library did not run')}"
        end
        return if json['explanation'].is_a?(Array)
        raise Failure, "cvclientcfg #{command} explained no declaration: the package #{Tool::PACKAGE} is older than this module"
      end

      def fail_unless_allowed(command, json)
        return if Statuses.allowed?(json['status'], json['status_name'], @settings.allowed_statuses)
        messages = Array(json['messages']).first(WARNINGS_SHOWN).map { |line| shown(line.to_s) }
        raise Failure, "cvclientcfg #{command} gave status #{json['status']} (#{json['status_name']}), which is not allowed" \
                       "#{messages.empty? ? '' : ": #{messages.join('; ')}"}"
      end

      def report_warnings(warnings)
        warnings = Array(warnings)
        warnings.first(WARNINGS_SHOWN).each do |warning|
          position = warning['position'].to_i
          key = warning['shown'].to_s
          @log.warning("#{position.zero? ? 'the input' : "record #{position}"}#{key.empty? ? '' : " (#{key})"}: #{warning['kind']}")
        end
        return if warnings.size <= WARNINGS_SHOWN
        @log.warning("and #{warnings.size - WARNINGS_SHOWN} more warnings about the records")
      end

      def input_ascii?
        text = Declaration.tool_input(@settings.declaration)[1]
        text.ascii_only? && (@settings.password.nil? || @settings.password.ascii_only?)
      end

      def utf8?(name)
        name.upcase.delete('-_') == 'UTF8'
      end

      def encoded(text)
        return text.b if @encoding == UTF8
        text.encode(Encoding.find(@encoding)).b
      rescue EncodingError, ArgumentError
        raise Failure, "the declaration or the password cannot be written in this host's encoding #{@encoding}"
      end

      # A text of the tool or the library as one line, control characters
      # escaped.
      def shown(text)
        text.gsub(/[[:cntrl:]]/) { |character| format('\\x%02X', character.ord) }
      end
    end
  end
end
