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
    # Ansible collection keeps the same record under the same rules
    # (docs/applied-record.md), so that a host can move from one engine to
    # the other without a change:
    #   {"format": 2, "declaration": [the tool's explanation], "password": entry or null}
    #
    # AppliedRecord.open resolves the path once, checking every folder and
    # link on it, keeps a descriptor of the record's folder and takes the
    # lock; from then on every file is reached through that descriptor
    # (/proc/self/fd/N/name, Ruby having no openat), so that a link swapped
    # after the check changes nothing. A file at the path that is not such a
    # record is never overwritten, and nothing is believed from a file or
    # folder that others could have written (as sudo and OpenSSH's
    # StrictModes decide).
    class AppliedRecord
      FORMAT = 2
      # Older records: they count as nothing applied and are replaced.
      REPLACED_FORMATS = [1].freeze
      MAXIMUM_BYTES = 8 * 1024 * 1024
      # As the kernel's bound on the links of one path.
      MAXIMUM_LINKS = 40

      attr_reader :path

      # Opens the record at path for one run, holding the lock until close:
      # exclusive for a run that may write, which makes the missing folders
      # and the lock; shared for a preview (--noop), which makes nothing and
      # takes no lock where there is no lock file. With a block, the record
      # is closed after it.
      def self.open(path, preview: false)
        record = new(path, preview)
        return record unless block_given?
        begin
          yield record
        ensure
          record.close
        end
      end

      def initialize(path, preview)
        @path = path
        @preview = preview
        @folder = open_folder
        @lock = take_lock if @folder
      rescue StandardError
        close
        raise
      end

      # The lock's descriptor, for the tool to inherit, so that the lock is
      # held for as long as the tool lives; nil when there is no lock file
      # (a preview).
      attr_reader :lock

      # Releases the lock and the folder.
      def close
        [@lock, @folder].each { |io| io.close if io && !io.closed? }
      end

      # The record's declaration and password entry, or nil when nothing is
      # applied. Raises AppliedFileError when the path holds anything but a
      # trusted record.
      def read
        return nil unless @folder
        record = parse(read_trusted_file)
        return nil if record.nil? || REPLACED_FORMATS.include?(record['format'])
        # A password entry other than the two the engines write counts as
        # nothing applied: the run configures and writes its own.
        return nil unless record['password'].nil? || Secret.accepted?(record['password'])
        record
      end

      # Removes what a run that died left in the record's folder: regular
      # files named .<record name>.tmp-*.
      def remove_leftovers
        writable!
        prefix = "#{temporary_prefix}-"
        Dir.children(here('.')).select { |name| name.start_with?(prefix) }.each do |name|
          File.unlink(here(name)) if File.lstat(here(name)).file?
        end
      rescue SystemCallError => e
        raise AppliedFileError, "cannot remove what a run left beside applied_file #{path}: #{reason(e)}"
      end

      # Replaces the record in one step: a new file, readable by its owner
      # only, synced, renamed into place, the folder synced.
      def write(declaration, password_entry)
        writable!
        text = JSON.pretty_generate('format' => FORMAT, 'declaration' => declaration, 'password' => password_entry)
        temporary = "#{temporary_prefix}-#{SecureRandom.alphanumeric(12)}"
        begin
          File.open(here(temporary), File::WRONLY | File::CREAT | File::EXCL | File::NOFOLLOW, 0o600) do |file|
            file.chmod(0o600)
            file.write(text, "\n")
            file.flush
            file.fsync
          end
          File.rename(here(temporary), here(name))
          temporary = nil
          sync_folder
        rescue SystemCallError, IOError, JSON::GeneratorError => e
          raise AppliedFileError, "cannot write applied_file #{path}: #{reason(e)}"
        ensure
          File.unlink(here(temporary)) if temporary && File.exist?(here(temporary))
        end
      end

      # Forgets what was applied, so that the next run configures again.
      def remove
        writable!
        File.unlink(here(name))
      rescue Errno::ENOENT
        nil
      rescue SystemCallError => e
        raise AppliedFileError, "cannot remove applied_file #{path}: #{reason(e)}"
      end

      private

      def name
        File.basename(path)
      end

      def temporary_prefix
        ".#{name}.tmp"
      end

      # A name in the record's folder, through the descriptor that was checked.
      def here(entry)
        "/proc/self/fd/#{@folder.fileno}/#{entry}"
      end

      def writable!
        raise AppliedFileError, "applied_file #{path} was opened to preview only" if @preview || @folder.nil?
      end

      # What the record, its lock and its folders may belong to: root, or the
      # user this process runs as.
      def trusted_owner?(stat)
        [0, Process.euid].include?(stat.uid)
      end

      def reason(error)
        error.is_a?(SystemCallError) ? error.message.sub(/ @ [^-]* - .*\z/, '') : error.message
      end

      # Walks the record's folder from the root, one name at a time, each
      # through the descriptor of the folder before it: a folder is checked
      # on its own descriptor, a link in a sticky folder writable by all must
      # be root's or this user's and is then followed. The record's folder,
      # or nil when it is missing and this is a preview; a run that may write
      # makes the missing folders, mode 0700 whatever the umask.
      def open_folder
        stack = [[File.open('/', File::RDONLY), '/']]
        unless File.directory?("/proc/self/fd/#{stack.first.first.fileno}")
          raise AppliedFileError, "cannot examine the folders of applied_file #{path}: /proc is not mounted"
        end
        trust_folder!(*stack.first)
        pending = File.dirname(path).split('/')
        links = 0
        until pending.empty?
          part = pending.shift
          next if part.empty? || part == '.'
          if part == '..'
            stack.pop.first.close if stack.size > 1
            next
          end
          folder, shown = stack.last
          entry = "/proc/self/fd/#{folder.fileno}/#{part}"
          shown_entry = File.join(shown, part)
          stat = lstat_or_make(entry, shown_entry)
          return nil if stat.nil?
          if stat.symlink?
            untrusted_link!(folder, shown, shown_entry, stat)
            links += 1
            raise AppliedFileError, "cannot resolve the folder of applied_file #{path}: too many links" if links > MAXIMUM_LINKS
            target = File.readlink(entry)
            stack.pop.first.close while target.start_with?('/') && stack.size > 1
            pending = target.split('/') + pending
            next
          end
          raise AppliedFileError, "applied_file #{path} is not trusted: #{shown_entry} is no folder" unless stat.directory?
          # Ruby has no O_DIRECTORY: the descriptor itself must be a folder.
          stack << [File.open(entry, File::RDONLY | File::NOFOLLOW | File::NONBLOCK), shown_entry]
          raise AppliedFileError, "applied_file #{path} is not trusted: #{shown_entry} is no folder" unless stack.last.first.stat.directory?
          trust_folder!(*stack.last)
        end
        opened = stack.last.first
      rescue SystemCallError => e
        raise AppliedFileError, "cannot examine the folders of applied_file #{path}: #{reason(e)}"
      ensure
        # Every descriptor of the walk but the record's folder's.
        stack&.each { |io, _| io.close unless io.equal?(opened) || io.closed? }
      end

      # The entry's lstat; a missing folder is made in a run that may write,
      # nil in a preview.
      def lstat_or_make(entry, shown_entry)
        File.lstat(entry)
      rescue Errno::ENOENT
        return nil if @preview
        begin
          Dir.mkdir(entry, 0o700)
        rescue SystemCallError => e
          raise AppliedFileError, "cannot make the folder #{shown_entry} of applied_file #{path}: #{reason(e)}"
        end
        File.chmod(0o700, entry)
        File.lstat(entry)
      end

      # Every folder on the path must belong to root or to this process's
      # effective user and be closed to writes by group and others, unless
      # it is root's and sticky (as /tmp is).
      def trust_folder!(folder, shown)
        stat = folder.stat
        owner_ok = trusted_owner?(stat)
        open_to_others = (stat.mode & 0o022) != 0
        return if owner_ok && (!open_to_others || (stat.sticky? && stat.uid.zero?))
        raise AppliedFileError, "applied_file #{path} is not trusted: the folder #{shown} " \
                                "#{owner_ok ? 'can be written by others' : 'belongs to another user'}"
      end

      # A link that anyone may have put in a sticky folder writable by all
      # is followed only when it is root's or this user's (the kernel's
      # protected-symlinks rule, which does not apply when a program
      # resolves the path itself).
      def untrusted_link!(folder, shown, shown_entry, stat)
        holder = folder.stat
        return unless holder.sticky? && (holder.mode & 0o002) != 0 && !trusted_owner?(stat)
        raise AppliedFileError, "applied_file #{path} is not trusted: the link #{shown_entry} in the sticky folder #{shown} " \
                                'belongs to another user'
      end

      # The lock beside the record: a regular file, trusted as the record is;
      # anything else at its place fails the run, whatever the record says.
      def take_lock
        lock = "#{path}.lock"
        flags = File::NOFOLLOW | File::NONBLOCK | (@preview ? File::RDONLY : File::RDWR | File::CREAT)
        begin
          file = File.open(here("#{name}.lock"), flags, 0o600)
        rescue Errno::ENOENT
          return nil # a preview makes no lock
        rescue Errno::ELOOP
          raise AppliedFileError, "the lock #{lock} is a symbolic link"
        rescue SystemCallError => e
          raise AppliedFileError, "cannot open the lock #{lock}: #{reason(e)}"
        end
        begin
          stat = file.stat
          raise AppliedFileError, "the lock #{lock} is no regular file" unless stat.file?
          unless trusted_owner?(stat) && (stat.mode & 0o022).zero?
            raise AppliedFileError, "the lock #{lock} is not trusted: another user could hold it"
          end
          file.flock(@preview ? File::LOCK_SH : File::LOCK_EX)
          file
        rescue StandardError
          file.close
          raise
        end
      end

      # The file's text, nil when there is none. Opened without following a
      # link and without blocking, and examined through the descriptor, its
      # size before anything is read, so that what is checked is what is
      # read, a FIFO never blocks and a huge file is never read.
      def read_trusted_file
        file = File.open(here(name), File::RDONLY | File::NOFOLLOW | File::NONBLOCK)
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
          too_large! if stat.size > MAXIMUM_BYTES
          # Bounded, should the file grow after the check.
          text = file.read(MAXIMUM_BYTES + 1) || String.new
          too_large! if text.bytesize > MAXIMUM_BYTES
          text
        rescue SystemCallError, IOError => e
          raise AppliedFileError, "cannot read applied_file #{path}: #{reason(e)}"
        ensure
          file.close
        end
      end

      def too_large!
        raise AppliedFileError, "applied_file #{path} is larger than #{MAXIMUM_BYTES} bytes, which no record is; it is left as it is"
      end

      # The record in the text; refuses a file that is not a record of the
      # fleet engines, which is never overwritten.
      def parse(text)
        return nil if text.nil?
        text.force_encoding(Encoding::UTF_8)
        raise EncodingError, 'no UTF-8' unless text.valid_encoding?
        record = JSON.parse(text)
        return record if engine_record?(record)
        raise AppliedFileError, "applied_file #{path} is not a record of cvclientcfg; it is left as it is"
      rescue JSON::ParserError, EncodingError
        raise AppliedFileError, "applied_file #{path} is not a record of cvclientcfg (no JSON); it is left as it is"
      end

      # Whether the parsed JSON has the shape of the engines' records: a
      # format of older releases, or format 2 as its schema gives it, its
      # three members and nothing else, the declaration a list of objects.
      def engine_record?(record)
        return false unless record.is_a?(Hash) && record['declaration'].is_a?(Array)
        format = record['format']
        # Only whole numbers: JSON's 2.0 and true are no format.
        return false unless format.is_a?(Integer)
        return true if REPLACED_FORMATS.include?(format)
        format == FORMAT && record.keys.sort == %w[declaration format password] &&
          record['declaration'].all? { |entry| entry.is_a?(Hash) }
      end

      def sync_folder
        @folder.fsync
      rescue SystemCallError
        nil # the rename stands; a file system that cannot sync a folder loses nothing more
      end
    end
  end
end
