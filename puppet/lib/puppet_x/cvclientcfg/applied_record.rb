# frozen_string_literal: true

require 'json'
require 'securerandom'
require_relative 'secret'

module PuppetX
  module Cvclientcfg
    # The applied file cannot be trusted, read or written; the text says why
    # and names the path.
    class AppliedFileError < StandardError; end

    # What a fleet engine last applied on this host. The library keeps no
    # state, so without this record every run would configure again. The
    # Ansible collection keeps the same record under the same rules, so that
    # a host can move from one engine to the other without a change:
    #   {"format": 2, "declaration": [the tool's explanation], "password": entry or null}
    # A file at the path that is not such a record is never overwritten, and
    # nothing is believed from a file or folder that others could have
    # written (as sudo and OpenSSH's StrictModes decide).
    class AppliedRecord
      FORMAT = 2
      # Older records: they count as nothing applied and are replaced.
      REPLACED_FORMATS = [1].freeze

      attr_reader :path

      def initialize(path)
        @path = path
      end

      # The record's declaration and password entry, or nil when nothing is
      # applied. Raises AppliedFileError when the path holds anything but a
      # trusted record.
      def read
        folder = existing_folder
        trust_folders!(folder)
        return nil unless File.directory?(File.dirname(File.absolute_path(path)))
        record = parse(read_trusted_file(File.join(folder, File.basename(path))))
        return nil if record.nil? || REPLACED_FORMATS.include?(record['format'])
        # A password entry other than the two the engines write counts as
        # nothing applied: the run configures and writes its own.
        return nil unless record['password'].nil? || Secret.accepted?(record['password'])
        record
      end

      # Replaces the record in one step: a new file, readable by its owner
      # only, fsynced, then renamed into place.
      def write(declaration, password_entry)
        folder = make_folders
        text = JSON.pretty_generate('format' => FORMAT, 'declaration' => declaration, 'password' => password_entry)
        temporary = File.join(folder, ".applied-#{SecureRandom.hex(8)}")
        begin
          File.open(temporary, File::WRONLY | File::CREAT | File::EXCL | File::NOFOLLOW, 0o600) do |file|
            file.chmod(0o600)
            file.write(text, "\n")
            file.flush
            file.fsync
          end
          File.rename(temporary, path)
          temporary = nil
          sync_folder(folder)
        rescue SystemCallError, IOError, JSON::GeneratorError => e
          raise AppliedFileError, "cannot write applied_file #{path}: #{reason(e)}"
        ensure
          File.unlink(temporary) if temporary && File.exist?(temporary)
        end
      end

      # Forgets what was applied, so that the next run configures again.
      def remove
        File.unlink(path)
      rescue Errno::ENOENT
        nil
      rescue SystemCallError => e
        raise AppliedFileError, "cannot remove applied_file #{path}: #{reason(e)}"
      end

      # Runs the block holding the lock that both engines take on
      # "<applied_file>.lock"; makes the record's folders first.
      def locked
        make_folders
        lock = "#{path}.lock"
        begin
          file = File.open(lock, File::RDWR | File::CREAT | File::NOFOLLOW | File::NONBLOCK, 0o600)
        rescue SystemCallError => e
          raise AppliedFileError, "cannot open the lock #{lock}: #{reason(e)}"
        end
        begin
          stat = file.stat
          raise AppliedFileError, "the lock #{lock} is no regular file" unless stat.file?
          unless trusted_owner?(stat) && (stat.mode & 0o022).zero?
            raise AppliedFileError, "the lock #{lock} is not trusted: another user could hold it"
          end
          file.flock(File::LOCK_EX)
          yield
        ensure
          file.close
        end
      end

      private

      # What the record, its lock and its folders may belong to: root, or the
      # user this process runs as.
      def trusted_owner?(stat)
        [0, Process.euid].include?(stat.uid)
      end

      def reason(error)
        error.is_a?(SystemCallError) ? error.message.sub(/ @ [^-]* - .*\z/, '') : error.message
      end

      # The deepest folder of the record's path that exists, resolved.
      def existing_folder
        folder = File.dirname(File.absolute_path(path))
        folder = File.dirname(folder) until File.directory?(folder) || folder == '/'
        File.realpath(folder)
      rescue SystemCallError => e
        raise AppliedFileError, "cannot resolve the folder of applied_file #{path}: #{reason(e)}"
      end

      # Every folder from the given one up to the root must belong to root or
      # to this process's effective user and be closed to writes by group and
      # others, unless it is root's and sticky (as /tmp is).
      def trust_folders!(folder)
        loop do
          stat = File.stat(folder)
          owner_ok = trusted_owner?(stat)
          open_to_others = (stat.mode & 0o022) != 0
          unless owner_ok && (!open_to_others || (stat.sticky? && stat.uid.zero?))
            raise AppliedFileError, "applied_file #{path} is not trusted: the folder #{folder} " \
                                    "#{owner_ok ? 'can be written by others' : 'belongs to another user'}"
          end
          break if folder == '/'
          folder = File.dirname(folder)
        end
      rescue SystemCallError => e
        raise AppliedFileError, "cannot examine the folders of applied_file #{path}: #{reason(e)}"
      end

      # The file's text, nil when there is none. Opened without following a
      # link and without blocking, and examined through the descriptor, so
      # that what is checked is what is read and a FIFO never blocks.
      def read_trusted_file(resolved)
        file = File.open(resolved, File::RDONLY | File::NOFOLLOW | File::NONBLOCK)
      rescue Errno::ENOENT
        nil
      rescue Errno::ELOOP
        raise AppliedFileError, "applied_file #{path} is a symbolic link; it is left as it is"
      rescue SystemCallError => e
        raise AppliedFileError, "cannot read applied_file #{path}: #{reason(e)}"
      else
        begin
          stat = file.stat
          raise AppliedFileError, "applied_file #{path} is no regular file; it is left as it is" unless stat.file?
          unless trusted_owner?(stat)
            raise AppliedFileError, "applied_file #{path} is not trusted: it belongs to another user"
          end
          raise AppliedFileError, "applied_file #{path} is not trusted: others can write it" unless (stat.mode & 0o022).zero?
          file.read
        rescue SystemCallError, IOError => e
          raise AppliedFileError, "cannot read applied_file #{path}: #{reason(e)}"
        ensure
          file.close
        end
      end

      # The record in the text; refuses a file that is not a record of the
      # fleet engines, which is never overwritten.
      def parse(text)
        return nil if text.nil?
        text.force_encoding(Encoding::UTF_8)
        raise EncodingError, 'no UTF-8' unless text.valid_encoding?
        record = JSON.parse(text)
        formats = [FORMAT] + REPLACED_FORMATS
        # Only whole numbers: JSON's 2.0 and true are no format.
        format = record.is_a?(Hash) ? record['format'] : nil
        return record if format.is_a?(Integer) && formats.include?(format) && record['declaration'].is_a?(Array)
        raise AppliedFileError, "applied_file #{path} is not a record of cvclientcfg; it is left as it is"
      rescue JSON::ParserError, EncodingError
        raise AppliedFileError, "applied_file #{path} is not a record of cvclientcfg (no JSON); it is left as it is"
      end

      # Makes the missing folders of the record's path closed to everyone but
      # their owner, whatever the umask; checks the path as read does.
      def make_folders
        folder = File.dirname(File.absolute_path(path))
        missing = []
        until File.directory?(folder) || folder == '/'
          missing.unshift(folder)
          folder = File.dirname(folder)
        end
        trust_folders!(File.realpath(folder))
        missing.each do |made|
          Dir.mkdir(made, 0o700)
          File.chmod(0o700, made)
        end
        File.realpath(File.dirname(File.absolute_path(path)))
      rescue SystemCallError => e
        raise AppliedFileError, "cannot make the folder of applied_file #{path}: #{reason(e)}"
      end

      def sync_folder(folder)
        File.open(folder, File::RDONLY) { |handle| handle.fsync }
      rescue SystemCallError
        nil # the rename stands; a file system that cannot sync a folder loses nothing more
      end
    end
  end
end
